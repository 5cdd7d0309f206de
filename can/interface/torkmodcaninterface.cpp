/*
 * Sets the starting properties of a CAN adapter module, normalises edited values and supplies the
 * worker with its driver factory. The constructor fills in port, bit rate, scan list and send
 * sequences; checkProperty rewrites a value in place and returns whether it was accepted. The
 * worker depends on this object, so the destructor stops it before the members go away.
 */
#include "can/interface/torkmodcaninterface.h"

#include "can/frame/numbertext.h"
#include "can/interface/caninterfacekeys.h"
#include "can/interface/torkmodcaninterfaceworker.h"
#include "can/torkcandriverfactory.h"

#include <QSet>

using namespace CanInterfaceKeys;

TorkModCanInterface::TorkModCanInterface(QObject *parent) : TorkModule(parent)
{
    // Initial values, reported like any change; values stored in the
    // project replace them when the module is set up.
    setProperty(Port, QStringLiteral("(first found)"), true);
    setProperty(Baudrate, QStringLiteral("scan"), true);
    setProperty(DebugMode, QStringLiteral("0"), true);
    setProperty(TimestampMode, QStringLiteral("2"), true);
    setProperty(ScanBaudList, QStringLiteral("1000000,500000,250000,125000,100000,50000,20000"), true);
    // The key index counts from 0 and the visible text from 1: index 0 carries "My Sequence 1".
    for (int i = 0; i < SendSequenceCount; ++i) {
        setProperty(numbered(SendSeqName, i), tr("My Sequence %1").arg(i + 1), true);
        setProperty(numbered(SendSequence, i),
                    tr("; Add CAN program no. %1 here (send, wait, delay, do, loop)").arg(i + 1), true);
    }
}

bool TorkModCanInterface::isScanBitRate(const QString &value)
{
    return value.contains(QLatin1String("scan"), Qt::CaseInsensitive);
}

TorkModCanInterface::~TorkModCanInterface()
{
    // The worker reads this module's factory: stop the thread first.
    workerShutdown();
}

bool TorkModCanInterface::isQuendal() const
{
    return type() == QLatin1String("quendal");
}

void TorkModCanInterface::setDriverFactory(std::shared_ptr<const TorkCanDriverFactory> factory)
{
    m_factory = std::move(factory);
}

const TorkCanDriverFactory &TorkModCanInterface::driverFactory() const
{
    // The returned reference does not keep the factory alive, so m_factory has to stay unchanged
    // while a worker uses it.
    return m_factory ? *m_factory : TorkCanDriverFactory::instance();
}

TorkModuleWorker *TorkModCanInterface::createWorker()
{
    return new TorkModCanInterfaceWorker(this);
}

bool TorkModCanInterface::checkProperty(const QString &key, QString &value)
{
    if (key == Port) {
        if (value.isEmpty()) {
            value = QStringLiteral("(first found)");
            return false;
        }
        return true;
    }

    if (key == Baudrate) {
        if (isScanBitRate(value)) {
            value = QStringLiteral("scan");
            return true;
        }
        // Unit letters are expanded as text, so only whole numbers survive: "500k" becomes
        // "500000" and "1M" becomes "1000000", while "0.5M" becomes "0.5000000" and fails the
        // conversion below.
        QString text = value.trimmed().toUpper();
        if (text.endsWith(QLatin1Char('K')))
            text = text.left(text.size() - 1) + QLatin1String("000");
        if (text.endsWith(QLatin1Char('M')))
            text = text.left(text.size() - 1) + QLatin1String("000000");
        bool ok = false;
        qlonglong rate = text.toLongLong(&ok, 10);
        bool acceptable = ok;
        // Text that is not a number ends as rate 0, and a number outside 20000..1000000 as the
        // nearer limit. The replacement is still written to value, but the result is false: "5k"
        // is read as 5000 and raised to 20000.
        if (!ok) {
            rate = 0;
        } else if (rate < 20000) {
            rate = 20000;
            acceptable = false;
        } else if (rate > 1000000) {
            rate = 1000000;
            acceptable = false;
        }
        value = bitRateToText(quint32(rate));
        return acceptable;
    }

    if (key == ScanBaudList) {
        const QStringList items = value.split(QLatin1Char(','));
        QStringList kept;
        QSet<quint32> seen;
        for (const QString &item : items) {
            const quint32 rate = bitRateFromText(item);
            // Duplicates are compared as numbers, so two spellings of one rate count once and the
            // first keeps its place.
            if (seen.contains(rate))
                continue;
            seen.insert(rate);
            kept.append(QString::number(rate));
        }
        value = kept.join(QLatin1Char(','));
        return true;
    }

    return true;
}
