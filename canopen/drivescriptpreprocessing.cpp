/*
 * Supplies each caller with its own script preprocessor, from an installed process-wide factory or
 * else the plain form defined here, which does simple text replacement and decodes no trace codes.
 */
#include "canopen/drivescriptpreprocessing.h"

#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace {

std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

DriveScriptPreprocessingFactory &installedFactory()
{
    static DriveScriptPreprocessingFactory factory;
    return factory;
}

} // namespace

DriveScriptPreprocessing::~DriveScriptPreprocessing() = default;

QString PlainDriveScriptPreprocessing::decodeTraceMessage(quint16, quint8, const QByteArray &)
{
    return QString();
}

void PlainDriveScriptPreprocessing::replaceTargetLib(QString &text) const
{
    // Matches inside longer words too: "MyTargetLib2" becomes "Mydrive2".
    text.replace(QLatin1String("targetlib"), QLatin1String("drive"), Qt::CaseInsensitive);
}

void PlainDriveScriptPreprocessing::setTraceMode(int mode)
{
    // Out-of-range modes are pulled to the nearest end: -1 becomes 0 and 5 becomes 2.
    m_traceMode = std::clamp(mode, 0, 2);
}

void PlainDriveScriptPreprocessing::toPcScript(QString &text) const
{
    // Must run before the import check, so that "import targetlib" already counts as importing the
    // drive.
    replaceTargetLib(text);
    // The word boundary keeps "import drives" from counting. "import os, drive" does not match
    // either, so that script still gets the extra line.
    static const QRegularExpression importsDrive(QStringLiteral("^[ \\t]*import[ \\t]+drive\\b"),
                                                 QRegularExpression::MultilineOption);
    if (!importsDrive.match(text).hasMatch())
        text.prepend(QStringLiteral("import drive\n"));
}

void setDriveScriptPreprocessingFactory(DriveScriptPreprocessingFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    installedFactory() = std::move(factory);
}

std::unique_ptr<DriveScriptPreprocessing> createDriveScriptPreprocessing()
{
    DriveScriptPreprocessingFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = installedFactory();
    }
    std::unique_ptr<DriveScriptPreprocessing> made = factory ? factory() : nullptr;
    if (!made)
        made = std::make_unique<PlainDriveScriptPreprocessing>();
    return made;
}
