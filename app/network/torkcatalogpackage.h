#pragma once
// One package of an update catalogue and the component files it links to.
#include <QList>
#include <QString>

class TorkCatalog;

struct TorkCatalogLink {
    // The component's path relative to the catalogue's folder on the
    // server; the text after its last "/" is the file name.
    QString url;
    // The SHA-256 the catalogue gives for the file (lower-case hex), empty
    // when it gives none.
    QString sha256;
    bool downloaded = false;
    // True once the downloaded file matched sha256.
    bool verified = false;
};

struct TorkCatalogPackage {
    QString name;
    QString description;
    QString category;
    QString user;
    QList<TorkCatalogLink> links;
    const TorkCatalog *owner = nullptr;
};
