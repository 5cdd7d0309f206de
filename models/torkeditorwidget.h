#pragma once
// TorkEditorWidget: edits the value of the object row that is current in an
// object table. It shows the object's name with its value range and its
// comment, and the editors the row's editor format asks for (line edit,
// dial, slider, choice box); they are enabled only for writable objects and
// every change is written straight into the model, which sends it on.
//
// Editor format: "type:integer|float|text|combo; range:low,high;
// options:value,label|value,label" (see editorFormatFromUiFormat).
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QComboBox;
class QDial;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;

class TorkEditorWidget : public QWidget
{
    Q_OBJECT

public:
    enum EditorType { IntegerEditor = 0, FloatEditor = 1, TextEditor = 2, ComboEditor = 3 };
    // Columns of the object edit model that the widget reads.
    enum { ColName = 3, ColValue = 5, ColAccess = 9, ColUiFormat = 11, ColComment = 12, ColScaling = 13 };

    explicit TorkEditorWidget(QWidget *parent = nullptr);

    // The widget never owns the model; a deleted model stops reads and writes.
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }

    QString valueText() const { return m_valueText; }
    int intValue() const { return m_intValue; }
    bool isReadOnly() const { return m_readOnly; }
    int editorType() const { return m_editorType; }
    double rangeLow() const { return m_low; }
    double rangeHigh() const { return m_high; }
    QString name() const { return m_name; }
    QModelIndex editedIndex() const { return m_edited; }

public slots:
    void selected(QModelIndex index);
    void setValue(QString value);
    void setValue(int value);
    void setValueIndex(int index);
    void dataChanged(QModelIndex topLeft, QModelIndex bottomRight);

private:
    void setName(const QString &name);
    void updateAccess(const QModelIndex &index);
    void applyFormat(const QString &format, const QString &scaling);
    // Shows the text in every editor in use and writes it into the model
    // when it differs there; force shows it even when it is the current text.
    void showValue(const QString &value, bool force);
    bool hasRange() const;

    QGridLayout *m_outer = nullptr;
    QGridLayout *m_grid = nullptr;
    QLabel *m_labelName = nullptr;
    QLabel *m_labelComment = nullptr;
    QLineEdit *m_lineEdit = nullptr;
    QComboBox *m_comboBox = nullptr;
    QDoubleSpinBox *m_spinBox = nullptr;
    QSlider *m_slider = nullptr;
    QDial *m_dial = nullptr;

    QString m_valueText;
    int m_intValue = 0;
    bool m_readOnly = true;
    int m_editorType = IntegerEditor;
    double m_low = 99999;
    double m_high = -99999;
    QString m_name;
    // Blocks writes while the editors are being configured.
    bool m_loading = false;
    QPersistentModelIndex m_edited;
    QPointer<QAbstractItemModel> m_model;
    QMetaObject::Connection m_modelConnection;
};
