/*
 * Passes the parent widget on to QQuickWidget; destruction needs nothing extra.
 */
#include "qmlpanels/torkquickwidget.h"

TorkQuickWidget::TorkQuickWidget(QWidget *parent) : QQuickWidget(parent) {}

TorkQuickWidget::~TorkQuickWidget() = default;
