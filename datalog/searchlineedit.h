#pragma once
// SearchLineEdit: a plain line edit with a magnifier drawn inside its right edge.
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

class SearchLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit SearchLineEdit(QWidget *parent = nullptr);

    QToolButton *button() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QToolButton> m_button;
};
