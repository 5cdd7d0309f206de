#pragma once
// The CAN monitor's filter: a small language of comma-separated terms that
// show (or, after "exclude" or "auto", hide) rows:
//   181h               a regular expression matched against whole cells
//   id=180-18f         identifier range (bounds hexadecimal unless 0x...)
//   index=1018         SDO index; subindex=1 SDO sub-index
//   id!=181            negated term
//   dir=tx, data=40 *  wildcard on the column whose header contains the key
//   ... # note         the rest after "#" or ";" is a comment
// It also finds the next matching row and builds "auto" filters that hide
// the most frequent data prefixes. GUI thread only.
#include <QModelIndex>
#include <QRegExp>
#include <QSortFilterProxyModel>

class TorkCanMonFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    struct FilterTerm {
        int column = 0;
        QRegExp pattern;
        bool negate = false;
        bool range = false;
        int minimum = 0;
        int maximum = 0;
    };

    explicit TorkCanMonFilterProxy(QObject *parent = nullptr);

    // The filter text, lower-cased and trimmed.
    QString filterText() const { return m_filterText; }
    bool isActive() const { return m_active; }
    bool isExclude() const { return m_exclude; }
    const QList<FilterTerm> &terms() const { return m_terms; }

    // From the row after current (wrapping) to current itself, the first
    // row that the terms of text accept; filtering is left off. current
    // moves to the match (column "Data") or stays on its row (column 0).
    bool findNext(QModelIndex &current, const QString &text);

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

public slots:
    void setFilter(QString newFilter);
    void setActive(bool flag);
    // Hides the most frequent four-byte data prefix not yet hidden.
    void autoFilter();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool rowMatches(int sourceRow) const;
    void addTerms(const QString &part);

    QString m_filterText;
    bool m_active = false;
    bool m_exclude = false;
    QList<FilterTerm> m_terms;
};
