/*
 * Works on tag names whether or not the parser split them into prefix and local name.
 * xmlLocalName() and xmlPrefix() hide that difference, and the searches, the child and sibling
 * lookups and the functions that make elements go through them. The two deep searches share one
 * walk that needs no recursion; the copy does recurse, once per element level.
 */
#include "models/xmlnames.h"

#include <QDomNamedNodeMap>

QString xmlLocalName(const QDomNode &node)
{
    // Empty for nodes parsed or created without namespace processing; "q2:CANopenObject" is then
    // cut to "CANopenObject" by hand.
    const QString local = node.localName();
    if (!local.isEmpty())
        return local;
    const QString name = node.nodeName();
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

QString xmlPrefix(const QDomNode &node)
{
    if (!node.prefix().isEmpty())
        return node.prefix();
    const QString name = node.nodeName();
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : name.left(colon);
}

bool hasLocalName(const QDomNode &node, const QString &localName)
{
    return node.isElement() && xmlLocalName(node) == localName;
}

bool isNamespaceDeclaration(const QString &attributeName)
{
    return attributeName == QLatin1String("xmlns") || attributeName.startsWith(QLatin1String("xmlns:"));
}

namespace {

// The node after `n` in document order, staying below `root`; null at the end.
QDomNode nextInDocumentOrder(QDomNode n, const QDomNode &root)
{
    if (n.hasChildNodes())
        return n.firstChild();
    // Without a child, the walk climbs until the node or an ancestor has a next sibling. It stops
    // at `root`, or it would go on into the nodes after it.
    while (!n.isNull() && n != root) {
        if (!n.nextSibling().isNull())
            return n.nextSibling();
        n = n.parentNode();
    }
    return QDomNode();
}

} // namespace

QDomElement firstElementByLocalName(const QDomNode &root, const QString &localName)
{
    for (QDomNode n = root.firstChild(); !n.isNull(); n = nextInDocumentOrder(n, root)) {
        if (hasLocalName(n, localName))
            return n.toElement();
    }
    return QDomElement();
}

QList<QDomElement> elementsByLocalName(const QDomNode &root, const QString &localName)
{
    QList<QDomElement> found;
    for (QDomNode n = root.firstChild(); !n.isNull(); n = nextInDocumentOrder(n, root)) {
        if (hasLocalName(n, localName))
            found.append(n.toElement());
    }
    return found;
}

QDomElement firstChildByLocalName(const QDomNode &parent, const QString &localName)
{
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (xmlLocalName(c) == localName)
            return c;
    }
    return QDomElement();
}

QDomElement nextSiblingByLocalName(const QDomElement &element, const QString &localName)
{
    for (QDomElement c = element.nextSiblingElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (xmlLocalName(c) == localName)
            return c;
    }
    return QDomElement();
}

QDomElement createElementLike(QDomDocument &document, const QDomElement &like, const QString &localName)
{
    const QString prefix = xmlPrefix(like);
    const QString name = prefix.isEmpty() ? localName : prefix + QLatin1Char(':') + localName;
    const QString uri = like.namespaceURI();
    // Without a namespace the prefix is kept as part of a plain tag name, so xmlLocalName() reads
    // the new element the same way as `like`.
    return uri.isEmpty() ? document.createElement(name) : document.createElementNS(uri, name);
}

QDomElement plainElementCopy(QDomDocument &target, const QDomElement &source)
{
    QDomElement copy = target.createElement(xmlLocalName(source));
    const QDomNamedNodeMap attributes = source.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attr = attributes.item(i).toAttr();
        // Attributes keep their full names, prefix included; only the declarations go.
        if (!isNamespaceDeclaration(attr.name()))
            copy.setAttribute(attr.name(), attr.value());
    }
    for (QDomNode c = source.firstChild(); !c.isNull(); c = c.nextSibling()) {
        // Elements are rebuilt, since an import would keep their prefix; text, comments and other
        // nodes are imported because they belong to another document.
        if (c.isElement())
            copy.appendChild(plainElementCopy(target, c.toElement()));
        else
            copy.appendChild(target.importNode(c, true));
    }
    return copy;
}
