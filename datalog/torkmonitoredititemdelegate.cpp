#include "datalog/torkmonitoredititemdelegate.h"

#include "datalog/sampling/samplingconfig.h"
#include "datalog/torkmonitoringeditmodel.h"

#include <QComboBox>
#include <QSpinBox>

namespace {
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
            SamplingConfig config;
            config.setSamplingMode(mode);
            box->addItem(config.sampling);
        }
        box->setCurrentIndex(0);
        return box;
    }
    if (isRateColumn(index)) {
        auto *spin = new QSpinBox(parent);
        spin->setRange(SamplingConfig::MinRateMs, SamplingConfig::MaxRateMs);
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
            spin->interpretText();
            model->setData(index, spin->value(), Qt::EditRole);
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
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (isSamplingColumn(index) || isRateColumn(index))
        hint.rwidth() += 20;
    return hint;
}
