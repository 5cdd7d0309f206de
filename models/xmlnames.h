#pragma once
// Element names of device description files as devices ship them: names may
// carry a namespace prefix ("q2:CANopenObject"), and a document may have been
// parsed with or without namespace processing. These helpers find elements by
// their local name (the part after any prefix) either way, and copy elements
// out into plain, unprefixed form. None of them changes the source document.
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

// The local name: the DOM's own when namespaces were processed, else the
// part of the tag name after the last ":".
QString xmlLocalName(const QDomNode &node);
// The prefix before the ":" of the tag name; empty when there is none.
QString xmlPrefix(const QDomNode &node);
bool hasLocalName(const QDomNode &node, const QString &localName);
// True for "xmlns" and "xmlns:..." attributes.
bool isNamespaceDeclaration(const QString &attributeName);

// The first element below `root` (not `root` itself) with that local name,
// in document order; null when there is none.
QDomElement firstElementByLocalName(const QDomNode &root, const QString &localName);
// Every element below `root` with that local name, in document order.
QList<QDomElement> elementsByLocalName(const QDomNode &root, const QString &localName);
// The first child element of `parent` / the next sibling element of
// `element` with that local name; null when there is none.
QDomElement firstChildByLocalName(const QDomNode &parent, const QString &localName);
QDomElement nextSiblingByLocalName(const QDomElement &element, const QString &localName);

// A new element of `document` named `localName` with the prefix and
// namespace of `like`, so it sits among its siblings as they are written.
QDomElement createElementLike(QDomDocument &document, const QDomElement &like, const QString &localName);
// A copy of `source` for `target` under its local name, with every
// attribute but the namespace declarations and every child node copied the
// same way; the copy is not yet inserted anywhere.
QDomElement plainElementCopy(QDomDocument &target, const QDomElement &source);
