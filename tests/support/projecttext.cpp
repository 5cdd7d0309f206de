/*
 * Builds the XML of a small project from nested pieces: moduleXml() makes one element, the CAN and
 * drive helpers call it with their properties filled in, and projectText() wraps the finished
 * elements. Strings go in as they are, so text holding & or < must arrive already escaped.
 */
#include "support/projecttext.h"

#include "support/testenv.h"

#include <QDir>

QString projectText(const QString &modules, const QString &label)
{
    // Both values go into one arg() call, so a "%1" inside the modules' text stays as it is; a
    // second chained call would replace it.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<TorkwinProject>\n"
                          " <projectinfo>noupdate</projectinfo>\n"
                          " <module type=\"project\" label=\"%1\">\n"
                          "%2"
                          " </module>\n"
                          "</TorkwinProject>\n")
        .arg(label, modules);
}

QString moduleXml(const QString &type, const QString &label, const ProjectProperties &properties, const QString &inner,
                  const QString &description)
{
    QString text = QStringLiteral("  <module type=\"%1\" label=\"%2\"").arg(type, label);
    if (!description.isEmpty())
        text += QStringLiteral(" description=\"%1\"").arg(description);
    text += QStringLiteral(">\n");
    if (!properties.isEmpty()) {
        text += QStringLiteral("   <properties>\n");
        for (const auto &p : properties)
            text += QStringLiteral("    <%1>%2</%1>\n").arg(p.first, p.second);
        text += QStringLiteral("   </properties>\n");
    }
    text += inner;
    // Ends an unfinished last line of the inner text, so that the closing tag starts on a line of
    // its own.
    if (!inner.isEmpty() && !inner.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text + QStringLiteral("  </module>\n");
}

QString canInterfaceXml(const QString &serverAddress, const QString &type, const QString &label)
{
    return moduleXml(type, label,
                     {{QStringLiteral("Port"), QStringLiteral("ulvexnet:") + serverAddress},
                      {QStringLiteral("Baudrate"), QStringLiteral("500K")}});
}

QString driveModuleXml(const QString &label, int nodeId, const ProjectProperties &more, const QString &inner)
{
    return moduleXml(QStringLiteral("drive_canopen"), label,
                     ProjectProperties{{QStringLiteral("NodeId"), QString::number(nodeId)}} + more, inner);
}

QString newTestFolder(const QString &stem)
{
    // Counts through the whole process, whatever the stem, so two calls never get the same number.
    // mkpath() also succeeds when the folder already exists.
    static int runs = 0;
    const QString folder = testHomeDir() + QLatin1Char('/') + stem + QString::number(++runs);
    return QDir().mkpath(folder) ? folder : QString();
}
