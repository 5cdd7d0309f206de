#pragma once
// TorkPlotLegend: the floating legend of a plot, one label per curve. It
// looks and acts as QwtLegend (same view, layout and labels, "checked" and
// "clicked" as there), but finds a curve's label in a hash, so that adding,
// changing or taking away one entry costs the same with ten thousand curves
// as with two; QwtLegend searches a list and renews the tab order of all
// labels on every new entry. Reach the labels through this class: the
// look-ups of QwtLegend itself (legendWidget, legendWidgets, itemInfo) know
// none of them. An item info that names no plot item is ignored; an item
// shows its first legend entry only (a curve has one).
#include <QHash>
#include <QList>
#include <QVariant>

#include <qwt_legend.h>

class QwtPlotItem;

class TorkPlotLegend : public QwtLegend
{
    Q_OBJECT

public:
    explicit TorkPlotLegend(QWidget *parent = nullptr);

    // The label of the item with this info (QwtPlot::itemToInfo), or null.
    QWidget *legendWidget(const QVariant &itemInfo) const;
    bool isEmpty() const override;

public slots:
    void updateLegend(const QVariant &itemInfo, const QList<QwtLegendData> &data) override;

protected:
    QWidget *createWidget(const QwtLegendData &data) const override;

private:
    QHash<const QwtPlotItem *, QWidget *> m_labels;
};
