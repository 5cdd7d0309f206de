#pragma once
// Item data roles of the object models, beside Qt's display (0) and edit (2).
#include <Qt>

enum TorkObjectRole : int {
    AttributeNameRole = Qt::UserRole, // 256: the attribute behind a column (header only)
    RawValueRole = Qt::UserRole + 1, // 257: the stored value, never scaled
    StatusCodeRole = Qt::UserRole + 2, // 258: the row's status code
    DataObjectIdRole = Qt::UserRole + 16, // 272: "001.6041h.00h"
    NumericValueRole = Qt::UserRole + 17, // 273: index, sub-index or node ID as a number
};

// Status codes of an object row (attribute torkStatus).
enum TorkObjectStatus : int {
    ObjectStatusNone = 0,
    ObjectStatusOk = 1,
    ObjectStatusStarted = 2,
    ObjectStatusError = 3,
};
