#pragma once
// Widths of the narrow columns of the parameter tables: the given width,
// widened where the font needs more room for the header or a typical value
// (a sample text), so that neither is cut off.
class QTableView;

void setNarrowColumnWidth(QTableView *table, int column, int width, const char *sample);
