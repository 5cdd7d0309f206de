#include "datalog/torkplotlegend.h"

#include <QLayout>

#include <qwt_legend_label.h>
#include <qwt_plot_item.h>

TorkPlotLegend::TorkPlotLegend(QWidget *parent) : QwtLegend(parent) {}

QWidget *TorkPlotLegend::legendWidget(const QVariant &itemInfo) const
{
    return m_labels.value(itemInfo.value<QwtPlotItem *>());
}

bool TorkPlotLegend::isEmpty() const
{
    return m_labels.isEmpty();
}

QWidget *TorkPlotLegend::createWidget(const QwtLegendData &) const
{
    // QwtLegend's own label would report its clicks through QwtLegend's
    // list, which stays empty here; updateLegend connects the label.
    auto *label = new QwtLegendLabel;
    label->setItemMode(defaultItemMode());
    return label;
}

void TorkPlotLegend::updateLegend(const QVariant &itemInfo, const QList<QwtLegendData> &data)
{
    const QwtPlotItem *item = itemInfo.value<QwtPlotItem *>();
    if (!item)
        return;
    auto it = m_labels.find(item);
    if (data.isEmpty()) {
        if (it == m_labels.end())
            return;
        QWidget *label = it.value();
        m_labels.erase(it);
        if (QLayout *labels = contentsWidget()->layout())
            labels->removeWidget(label);
        // The update may come from the label's own signal.
        label->hide();
        label->deleteLater();
        return;
    }
    QWidget *label = it == m_labels.end() ? nullptr : it.value();
    if (!label) {
        label = createWidget(data.first());
        if (auto *legendLabel = qobject_cast<QwtLegendLabel *>(label)) {
            connect(legendLabel, &QwtLegendLabel::clicked, this, [this, itemInfo] { emit clicked(itemInfo, 0); });
            connect(legendLabel, &QwtLegendLabel::checked, this,
                    [this, itemInfo](bool on) { emit checked(itemInfo, on, 0); });
        }
        if (QLayout *labels = contentsWidget()->layout())
            labels->addWidget(label);
        // Shown now rather than by the layout later, so that a replot right
        // away sees the right size.
        if (isVisible())
            label->setVisible(true);
        m_labels.insert(item, label);
    }
    updateWidget(label, data.first());
}
