/*
 * Keeps a set of editors in step with one value cell of a model, in both directions. selected()
 * picks the row and sets up the editors for its access and format. User edits pass through the
 * setValue() overloads into showValue(), which updates the other editors and then writes to the
 * model; model changes come back through dataChanged() along the same path. Three things stop this
 * circle from running on: blocked editor signals, the comparison with the current text, and the
 * comparison with the model before a write.
 */
#include "models/torkeditorwidget.h"

#include "can/frame/numbertext.h"
#include "models/torkscaling.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Lower-cased trimmed key to trimmed value; later entries win.
QMap<QString, QString> parseEditorFormat(const QString &format)
{
    QMap<QString, QString> map;
    for (const QString &raw : format.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const int colon = entry.indexOf(QLatin1Char(':'));
        const QString key = (colon < 0 ? entry : entry.left(colon)).trimmed().toLower();
        const QString value = colon < 0 ? QString() : entry.mid(colon + 1).trimmed();
        map.insert(key, value);
    }
    return map;
}

// Truncated towards zero and kept inside int.
int truncatedInt(double value)
{
    // NaN fails both comparisons below, and converting it to int would be undefined.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

void setPointSize(QWidget *widget, int points)
{
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

} // namespace

TorkEditorWidget::TorkEditorWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TorkEditorWidget"));
    setWindowTitle(QStringLiteral("TorkEditorWidget"));
    resize(532, 204);

    m_outer = new QGridLayout(this);
    m_outer->setSpacing(6);
    m_outer->setContentsMargins(11, 11, 11, 11);
    m_grid = new QGridLayout();
    m_grid->setSpacing(6);
    m_outer->addLayout(m_grid, 0, 0, 1, 1);

    m_labelName = new QLabel(this);
    m_labelName->setObjectName(QStringLiteral("labelName"));
    setPointSize(m_labelName, 11);
    m_labelName->setText(QStringLiteral("-"));
    m_grid->addWidget(m_labelName, 0, 0, 1, 2);

    m_labelComment = new QLabel(this);
    m_labelComment->setObjectName(QStringLiteral("labelComment"));
    setPointSize(m_labelComment, 10);
    m_labelComment->setWordWrap(true);
    m_labelComment->setText(QStringLiteral("-"));
    m_grid->addWidget(m_labelComment, 1, 0, 1, 2);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    setPointSize(m_lineEdit, 11);
    m_grid->addWidget(m_lineEdit, 2, 0, 1, 2);

    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    setPointSize(m_comboBox, 11);
    m_grid->addWidget(m_comboBox, 3, 0, 1, 2);

    m_spinBox = new QDoubleSpinBox(this);
    m_spinBox->setObjectName(QStringLiteral("doubleSpinBox"));
    setPointSize(m_spinBox, 11);
    m_spinBox->setDecimals(0);
    m_spinBox->hide();
    m_grid->addWidget(m_spinBox, 4, 0, 1, 2);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("horizontalSlider"));
    m_slider->setTickPosition(QSlider::TicksBothSides);
    m_grid->addWidget(m_slider, 5, 0, 1, 2);

    m_dial = new QDial(this);
    m_dial->setObjectName(QStringLiteral("dial"));
    m_dial->setNotchesVisible(true);
    m_grid->addWidget(m_dial, 0, 2, 6, 1);

    // Done before the connections below exist, so the first setup cannot reach the slots.
    applyFormat(QString(), QString());

    connect(m_dial, &QDial::valueChanged, this, QOverload<int>::of(&TorkEditorWidget::setValue));
    connect(m_slider, &QSlider::valueChanged, this, QOverload<int>::of(&TorkEditorWidget::setValue));
    connect(m_spinBox, &QDoubleSpinBox::textChanged, this, QOverload<QString>::of(&TorkEditorWidget::setValue));
    // A text the range validator still calls unfinished ("", "-") is no
    // value: it must not reach the model and from there the device.
    connect(m_lineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_lineEdit->hasAcceptableInput())
            setValue(text);
    });
    connect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TorkEditorWidget::setValueIndex);
}

void TorkEditorWidget::setModel(QAbstractItemModel *model)
{
    if (m_modelConnection)
        disconnect(m_modelConnection);
    m_model = model;
    // The old index belongs to the former model. Until selected() names a new row, nothing is
    // written.
    m_edited = QPersistentModelIndex();
    if (model)
        m_modelConnection = connect(model, &QAbstractItemModel::dataChanged, this, &TorkEditorWidget::dataChanged);
}

void TorkEditorWidget::selected(QModelIndex index)
{
    if (!index.isValid()) {
        // Cleared first, so the empty text shown below finds no cell to be written into.
        m_edited = QPersistentModelIndex();
        m_labelComment->setText(QString());
        setName(QString());
        updateAccess(QModelIndex());
        applyFormat(QString(), QString());
        showValue(QString(), true);
        return;
    }
    const int row = index.row();
    const QModelIndex value = index.sibling(row, ColValue);
    const QModelIndex name = index.sibling(row, ColName);
    const QModelIndex uiFormat = index.sibling(row, ColUiFormat);
    const QModelIndex comment = index.sibling(row, ColComment);
    const QModelIndex scaling = index.sibling(row, ColScaling);
    if (!value.isValid())
        return;
    // From here on writes go to the new row. The persistent index keeps following that row when
    // others are inserted or removed above it.
    m_edited = QPersistentModelIndex(value);
    if (!m_model)
        return;

    m_labelComment->setText(comment.data(Qt::DisplayRole).toString());
    // The order matters: applyFormat() builds the heading from the name set here and hides the
    // dial according to the access found by updateAccess().
    setName(name.data(Qt::DisplayRole).toString());
    updateAccess(index);
    applyFormat(uiFormat.data(Qt::DisplayRole).toString(), scaling.data(Qt::DisplayRole).toString());
    // The editors were just rebuilt for this row: show its value even when
    // the text equals that of the row before.
    showValue(value.data(Qt::DisplayRole).toString(), true);
}

void TorkEditorWidget::setName(const QString &name)
{
    m_name = name;
    m_labelName->setText(name);
}

void TorkEditorWidget::updateAccess(const QModelIndex &index)
{
    // Read-only unless the access cell says otherwise, so an invalid index or a table without that
    // column disables the editors.
    m_readOnly = true;
    if (index.isValid()) {
        const QModelIndex access = index.sibling(index.row(), ColAccess);
        if (access.isValid()) {
            const QString text = access.data(Qt::DisplayRole).toString();
            // Empty access counts as writable. "rw" and "wo" contain a "w" and enable the editors;
            // "ro" and "const" do not.
            m_readOnly = !text.isEmpty() && !text.contains(QLatin1Char('w'));
        }
    }
    const bool enabled = !m_readOnly;
    m_dial->setEnabled(enabled);
    m_slider->setEnabled(enabled);
    m_lineEdit->setEnabled(enabled);
    m_spinBox->setEnabled(enabled);
    m_comboBox->setEnabled(enabled);
}

bool TorkEditorWidget::hasRange() const
{
    // The starting bounds, 99999 and -99999, are reversed on purpose, so a format without a range
    // fails this test.
    return m_editorType != TextEditor && m_high > m_low;
}

void TorkEditorWidget::applyFormat(const QString &format, const QString &scaling)
{
    m_loading = true;
    // Configuring an editor (a new range, new choices) moves its value;
    // that is no edit of the user and must write nothing.
    const QSignalBlocker dialBlock(m_dial);
    const QSignalBlocker sliderBlock(m_slider);
    const QSignalBlocker comboBlock(m_comboBox);
    const QSignalBlocker lineBlock(m_lineEdit);
    const QSignalBlocker spinBlock(m_spinBox);

    // Everything is reset first, so nothing from the former row survives a shorter format. An
    // unknown type also ends up as integer.
    m_editorType = IntegerEditor;
    m_low = 99999;
    m_high = -99999;

    const QMap<QString, QString> entries = parseEditorFormat(format);
    if (entries.contains(QStringLiteral("type"))) {
        const QString type = entries.value(QStringLiteral("type"));
        if (type == QLatin1String("integer"))
            m_editorType = IntegerEditor;
        else if (type == QLatin1String("float"))
            m_editorType = FloatEditor;
        else if (type == QLatin1String("text"))
            m_editorType = TextEditor;
        else if (type == QLatin1String("combo"))
            m_editorType = ComboEditor;
    }
    if (entries.contains(QStringLiteral("range"))) {
        const QStringList bounds = entries.value(QStringLiteral("range")).split(QLatin1Char(','));
        // A missing bound reads as 0: "range:10" gives 10 and 0, which hasRange() rejects.
        m_low = bounds.value(0).trimmed().toInt();
        m_high = bounds.value(1).trimmed().toInt();
    }
    if (m_editorType == ComboEditor) {
        // A combo format without options offers nothing, not the choices
        // of the row before.
        m_comboBox->clear();
        for (const QString &item :
             entries.value(QStringLiteral("options")).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const int comma = item.indexOf(QLatin1Char(','));
            const QString value = (comma < 0 ? item : item.left(comma)).trimmed();
            const QString label = comma < 0 ? QString() : item.mid(comma + 1).trimmed();
            // "0,Off|1,On" is listed as "Off (0)" and "On (1)". The bare value goes into the item
            // data, where showValue() and setValueIndex() look for it.
            m_comboBox->addItem(label + QStringLiteral(" (%1)").arg(value), value);
        }
    }

    const bool combo = m_editorType == ComboEditor;
    const bool range = hasRange();
    m_comboBox->setVisible(combo);
    m_lineEdit->setVisible(!combo);
    m_slider->setVisible(range && !combo);
    // A read-only row keeps its slider as a display of the position, but loses the dial.
    m_dial->setVisible(range && !combo && !m_readOnly);
    m_spinBox->hide();

    // Remembered here because setValidator() neither deletes nor returns the one it replaces.
    const QValidator *oldValidator = m_lineEdit->validator();
    if (range) {
        const int low = truncatedInt(m_low);
        const int high = truncatedInt(m_high);
        if (m_editorType == FloatEditor) {
            // An integer validator would refuse every fraction.
            auto *validator = new QDoubleValidator(m_low, m_high, 6, m_lineEdit);
            validator->setNotation(QDoubleValidator::StandardNotation);
            validator->setLocale(QLocale::c());
            m_lineEdit->setValidator(validator);
        } else {
            m_lineEdit->setValidator(new QIntValidator(low, high, m_lineEdit));
        }
        m_dial->setRange(low, high);
        m_slider->setRange(low, high);
        int single = 1;
        int page = 5;
        if (!combo) {
            if (!scaling.isEmpty()) {
                const TorkScaling scale(scaling);
                // A scaling factor sets both steps: a factor of 10 moves by 10. A scaling that is
                // not a factor leaves 1 and 5.
                if (scale.isFactor())
                    single = page = truncatedInt(std::fabs(scale.factor()));
            } else {
                // About a hundred single steps or twenty pages cross the range: 0 to 255 gives 2
                // and 12.
                single = truncatedInt((m_high - m_low) / 100);
                page = truncatedInt((m_high - m_low) / 20);
            }
        }
        // Small ranges and factors below 1 truncate to 0, which would leave the dial and slider
        // unable to step.
        single = qMax(1, single);
        page = qMax(1, page);
        m_dial->setSingleStep(single);
        m_dial->setPageStep(page);
        m_slider->setSingleStep(single);
        m_slider->setPageStep(page);
        if (combo)
            m_labelName->setText(m_name);
        else
            m_labelName->setText(QStringLiteral("%1 [%2 - %3]")
                                     .arg(m_name, QString::number(m_low, 'g', 6), QString::number(m_high, 'g', 6)));
    } else {
        // A range validator of the row before would refuse this row's texts.
        m_lineEdit->setValidator(nullptr);
        m_labelName->setText(m_name);
    }
    // Deleted only after its replacement is in place. Each validator is a child of the line edit,
    // so without this one would pile up with every row selected.
    if (oldValidator && oldValidator != m_lineEdit->validator())
        delete oldValidator;

    m_loading = false;
}

void TorkEditorWidget::setValue(QString value)
{
    showValue(value, false);
}

void TorkEditorWidget::showValue(const QString &value, bool force)
{
    // Ends the round trip: when the model reports the value just written, the text is already
    // current.
    if (!force && value == m_valueText)
        return;
    m_valueText = value;
    // While the editors are being configured the text is remembered, but neither shown nor
    // written.
    if (m_loading)
        return;

    // Values keep the radix they were written in (0x.., ..h, 0b..), so the
    // dial and slider read them the way the object table does.
    bool ok = false;
    const qint32 number = parseSignedNumber(value, &ok);
    // Text that is no number puts the dial and slider at 0, or the nearest end of their range; the
    // text itself is kept.
    m_intValue = ok ? number : 0;

    {
        // Showing a value is no edit: the editors' echoes must not come back
        // as writes (a dial clamps a value outside its range, for one).
        const QSignalBlocker dialBlock(m_dial);
        const QSignalBlocker sliderBlock(m_slider);
        const QSignalBlocker comboBlock(m_comboBox);
        const QSignalBlocker lineBlock(m_lineEdit);
        // isHidden() tells whether this editor was switched off for the row. isVisible() would
        // also be false while the window is not shown, and the editors would miss the value.
        if (!m_dial->isHidden())
            m_dial->setValue(m_intValue);
        if (!m_slider->isHidden())
            m_slider->setValue(m_intValue);
        // Leave the text alone while the user types it (the cursor stays).
        if (!m_lineEdit->isHidden() && m_lineEdit->text() != value)
            m_lineEdit->setText(value);
        if (!m_comboBox->isHidden()) {
            int found = -1;
            for (int i = 0; i < m_comboBox->count(); ++i) {
                const QVariant data = m_comboBox->itemData(i, Qt::UserRole);
                if (data.isValid() && data.toString() == value) {
                    found = i;
                    break;
                }
            }
            // Without a match the index is -1, which leaves the box without a choice rather than
            // on a wrong one.
            m_comboBox->setCurrentIndex(found);
        }
    }

    // Written last, when the editors already agree. The comparison keeps a value that has just
    // come from the model from being set again.
    if (m_model && m_edited.isValid() && m_edited.model() == m_model.data()
        && m_model->data(m_edited, Qt::EditRole).toString() != value)
        m_model->setData(m_edited, value, Qt::EditRole);
}

void TorkEditorWidget::setValue(int value)
{
    // Keeps the written form: with "0x10" shown, a dial reporting 16 changes nothing. A move to 17
    // is written in decimal as "17".
    if (value == m_intValue)
        return;
    m_intValue = value;
    setValue(QString::number(value));
}

void TorkEditorWidget::setValueIndex(int index)
{
    // The box reports -1 when it is emptied or has no choice, and that is no value to write.
    if (index < 0)
        return;
    const QVariant data = m_comboBox->itemData(index, Qt::UserRole);
    if (data.isValid())
        setValue(data.toString());
}

void TorkEditorWidget::dataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    if (!m_model || !m_edited.isValid())
        return;
    const int row = m_edited.row();
    // Only rows are compared, so a change in another column of the row also gets here; showValue()
    // then stops at the unchanged text.
    if (row < topLeft.row() || row > bottomRight.row())
        return;
    // Read from the edited cell, since topLeft may be another cell of the changed block.
    setValue(m_edited.data(Qt::DisplayRole).toString());
}
