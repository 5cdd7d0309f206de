/*
 * Gives documents that record no slave links a default: the list is empty, and appending or
 * removing does nothing.
 */
#include "project/model/torkmoduledocument.h"

TorkModuleDocument::~TorkModuleDocument() = default;

QList<QPair<QString, QString>> TorkModuleDocument::slaveElements(const QModelIndex &) const
{
    return {};
}

void TorkModuleDocument::appendSlaveElement(const QModelIndex &, const QString &, const QString &) {}

void TorkModuleDocument::removeSlaveElement(const QModelIndex &, const QString &) {}

void TorkModuleDocument::removeAllSlaveElements(const QModelIndex &) {}
