/*
 * Sets a node module's default properties, registers its gateway types, picks the access key out
 * of incoming property values and supplies the worker. TorkModPosDrive replaces the worker and the
 * gateway list but still passes its properties through checkProperty here.
 */
#include "canopen/torkmodnode.h"

#include "canopen/canopengatewayvia.h"
#include "canopen/nodekeys.h"
#include "canopen/torkmodnodeworker.h"
#include "models/accesskeys.h"

TorkModNode::TorkModNode(QObject *parent) : TorkModule(parent)
{
    // The key the user sets is a secret: kept in memory only.
    keepAccessKeysOutOfProject(this);
    setProperty(NodeKeys::NodeId, QStringLiteral("0"), true);
    setProperty(NodeKeys::StoreCmd, QStringLiteral("w,1010h,1h,unsigned32,0x65766173"), true);
    setProperty(NodeKeys::ResetCmd, QStringLiteral("w,1011h,1h,unsigned32,0x64616f6c"), true);
    setProperty(NodeKeys::ForwardSlaveMessages, QStringLiteral("0"), true);
    setProperty(NodeKeys::AccessKeyDefinitions, QString(), true);
    setProperty(NodeKeys::AccessKeySet, QStringLiteral("0"), true);
    setProperty(NodeKeys::CommInitRequired, QStringLiteral("1"), true);
    // These are the types that autoSlaveTypes names, so the two lists have to stay in step.
    for (const char *type : {"canusb", "quendal", "ethernet"})
        registerCanOpenGatewayVia(this, QLatin1String(type));
}

TorkModNode::~TorkModNode()
{
    workerShutdown();
}

QString TorkModNode::autoSlaveTypes() const
{
    return QStringLiteral("canusb,quendal,ethernet");
}

// Takes the second comma field as the secret: "1,abc" registers "abc", and a value without a comma
// registers an empty text.
bool TorkModNode::checkProperty(const QString &key, QString &value)
{
    // Masked in debug logs before the value travels anywhere.
    if (key == NodeKeys::AccessKeySet)
        registerAccessKeySecret(value.section(QLatin1Char(','), 1, 1));
    return TorkModule::checkProperty(key, value);
}

TorkModuleWorker *TorkModNode::createWorker()
{
    return new TorkModNodeWorker(this);
}
