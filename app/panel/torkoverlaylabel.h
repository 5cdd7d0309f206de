#pragma once
// A transparent widget that lays a centred rich-text hint over another
// widget (a drop hint, for instance); mouse events pass through it.
#include <QWidget>

class QLabel;

class TorkOverlayLabel : public QWidget
{
    Q_OBJECT
public:
    explicit TorkOverlayLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    int fontSize() const { return m_fontSize; }
    void setDashedFrame(bool dashed);
    // Follows the parent's size; the owner calls it from its resize handling.
    void resizeToParent();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;

private:
    int m_fontSize = 10;
    QString m_text;
    QLabel *m_label = nullptr;
};
