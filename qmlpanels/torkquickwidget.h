#pragma once
// A QML scene as an ordinary widget, with the design-mode flag of the user
// panel that hosts it (see TorkQuickView).
#include <QQuickWidget>

class TorkQuickWidget : public QQuickWidget
{
    Q_OBJECT
public:
    explicit TorkQuickWidget(QWidget *parent = nullptr);
    ~TorkQuickWidget() override;

    void setDesignMode(bool designMode) { m_designMode = designMode; }
    bool isDesignMode() const { return m_designMode; }

private:
    bool m_designMode = false;
};
