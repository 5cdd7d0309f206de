#pragma once
// A QML scene in a window of its own (embedded by a window container), with
// the design-mode flag of the user panel that hosts it. The flag only gates
// what the panel allows; the scene learns of design mode through the bridge.
#include <QQuickView>

class TorkQuickView : public QQuickView
{
    Q_OBJECT
public:
    explicit TorkQuickView(QWindow *parent = nullptr);
    ~TorkQuickView() override;

    void setDesignMode(bool designMode) { m_designMode = designMode; }
    bool isDesignMode() const { return m_designMode; }

private:
    bool m_designMode = false;
};
