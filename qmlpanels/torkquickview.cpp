/*
 * Passes the parent window on to QQuickView; destruction needs nothing extra.
 */
#include "qmlpanels/torkquickview.h"

TorkQuickView::TorkQuickView(QWindow *parent) : QQuickView(parent) {}

TorkQuickView::~TorkQuickView() = default;
