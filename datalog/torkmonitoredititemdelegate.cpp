/*
 * Supplies the editors for two table columns and moves values between them and the model; other
 * columns fall through to QStyledItemDelegate. The view calls createEditor, then setEditorData,
 * and setModelData when the edit is committed. For a rate, the spin box keeps the typed text
 * beside the clamped number, and comparing the two shows whether the user must be told of a
 * correction.
 */
#include "datalog/torkmonitoredititemdelegate.h"

#include "datalog/sampling/samplingconfig.h"
#include "datalog/torkmonitoringeditmodel.h"

#include <QComboBox>
#include <QSpinBox>
#include <QToolTip>

namespace {

// The Rate editor: any whole number may be typed; one outside the range
// becomes the nearest rate allowed (and the delegate says so) instead of
// being dropped for the old value.
class RateSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

    // The range is deliberately not checked: 99999 is Acceptable, so it reaches valueFromText and
    // is clamped there. Empty text is Intermediate, which lets the user clear the field before
    // typing a new number.
    QValidator::State validate(QString &text, int &) const override
    {
        const QString t = text.trimmed();
        if (t.isEmpty())
            return QValidator::Intermediate;
        bool ok = false;
        t.toLongLong(&ok, 10);
        return ok ? QValidator::Acceptable : QValidator::Invalid;
    }
    int valueFromText(const QString &text) const override
    {
        bool ok = false;
        // Parsed as 64 bits and clamped before narrowing to int, so 5000000000 becomes the maximum
        // instead of overflowing, and 20 becomes the minimum of 50. Text that is no number keeps
        // the current value.
        const qint64 typed = text.trimmed().toLongLong(&ok, 10);
        typedText = text.trimmed();
        return ok ? int(qBound<qint64>(minimum(), typed, maximum())) : value();
    }

    // Last text that valueFromText interpreted; mutable because that method is const. setModelData
    // clears it and reads it back after interpretText.
    mutable QString typedText;
};

// Compares bare column numbers, as isRateColumn does, so the view's model must number its columns
// as TorkMonitoringEditModel does.
bool isSamplingColumn(const QModelIndex &index)
{
    return index.column() == TorkMonitoringEditModel::ColSampling;
}
bool isRateColumn(const QModelIndex &index)
{
    return index.column() == TorkMonitoringEditModel::ColRate;
}
} // namespace

TorkMonitorEditItemDelegate::TorkMonitorEditItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *TorkMonitorEditItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    if (isSamplingColumn(index)) {
        auto *box = new QComboBox(parent);
        box->setEditable(true);
        // Without a data type the PDO entries take a length of 1.
        for (int mode : {int(SamplingConfig::Off), int(SamplingConfig::Software), int(SamplingConfig::Tpdo),
                         int(SamplingConfig::Rpdo)}) {
            // The label comes from SamplingConfig itself, so the list offers the same spelling
            // that the model stores.
            SamplingConfig config;
            config.setSamplingMode(mode);
            box->addItem(config.sampling);
        }
        // Only a starting value; setEditorData replaces it with the cell's own.
        box->setCurrentIndex(0);
        return box;
    }
    if (isRateColumn(index)) {
        auto *spin = new RateSpinBox(parent);
        spin->setRange(SamplingConfig::MinRateMs, SamplingConfig::MaxRateMs);
        spin->setToolTip(
            tr("Sampling period in ms, %1 to %2").arg(SamplingConfig::MinRateMs).arg(SamplingConfig::MaxRateMs));
        spin->setSingleStep(10);
        spin->setValue(SamplingConfig::DefaultRateMs);
        return spin;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void TorkMonitorEditItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (isSamplingColumn(index)) {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            // MatchFixedString ignores letter case. Text that is not in the list, such as
            // "Hardware", goes into the edit field unchanged, so opening and closing the editor
            // does not lose it.
            const int at = box->findText(text, Qt::MatchFixedString);
            if (at >= 0)
                box->setCurrentIndex(at);
            else
                box->setEditText(text);
            return;
        }
    }
    if (isRateColumn(index)) {
        if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            spin->setValue(index.data(Qt::EditRole).toInt());
            return;
        }
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TorkMonitorEditItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                               const QModelIndex &index) const
{
    if (isSamplingColumn(index)) {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // A known entry typed in another letter case takes the entry's.
            const int at = box->findText(box->currentText(), Qt::MatchFixedString);
            if (at >= 0)
                box->setCurrentIndex(at);
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
    }
    if (isRateColumn(index)) {
        if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            // RateSpinBox has no Q_OBJECT macro, so qobject_cast cannot recognise it and
            // dynamic_cast is needed.
            auto *rate = dynamic_cast<RateSpinBox *>(spin);
            if (rate)
                rate->typedText.clear();
            // Text still being edited is turned into a value here. If the field is empty,
            // valueFromText is not called, the old value stays, and typedText remains empty, which
            // suppresses the notice below.
            spin->interpretText();
            model->setData(index, spin->value(), Qt::EditRole);
            // Typing 20 leaves "20" in typedText and 50 in the spin box, so the message says that
            // 50 ms was taken for 20.
            if (rate && !rate->typedText.isEmpty() && rate->typedText != QString::number(spin->value())) {
                const QString why = tr("The rate is %1 to %2 ms: %3 ms was taken for %4.")
                                        .arg(SamplingConfig::MinRateMs)
                                        .arg(SamplingConfig::MaxRateMs)
                                        .arg(spin->value())
                                        .arg(rate->typedText);
                QWidget *view = editor->parentWidget();
                // Placed just below the editor but given the parent widget, because the view
                // removes the editor once the edit ends.
                QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), why, view);
                // The signal is not const while setModelData is, hence the cast.
                emit const_cast<TorkMonitorEditItemDelegate *>(this)->rateAdjusted(why);
            }
            return;
        }
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void TorkMonitorEditItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                       const QModelIndex &index) const
{
    if (isSamplingColumn(index) || isRateColumn(index)) {
        editor->setGeometry(option.rect);
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

QSize TorkMonitorEditItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Both special columns ask for 20 pixels more than their text needs, which shows when a column
    // is sized to its contents.
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (isSamplingColumn(index) || isRateColumn(index))
        hint.rwidth() += 20;
    return hint;
}
