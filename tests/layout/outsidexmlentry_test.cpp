// Every direct QDomDocument::setContent in the program's sources, against
// the rule that outside XML goes through parseOutsideXml: a call passes when
// it parses a model's own document text or a literal, or is one of the few
// judged below. Any other (a file's or a message's text handed straight to
// the DOM parser) fails, so a new one is routed or judged when it appears.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

// Calls that parse text the program made itself, by file and argument.
const struct {
    const char *file;
    const char *argument;
} kJudged[] = {
    // The checked entry itself, after its checks.
    {"project/files/outsidexml.cpp", "text, namespaceProcessing, &message, &line, &column"},
    // The panel's size, written from two numbers.
    {"qmlpanels/uipanel/torkcontentuipanel.cpp", "text"},
};

// The argument text of the call starting at `from` (just after its
// opening parenthesis), up to the matching closing one on the same line.
QString argumentAt(const QString &line, int from)
{
    int depth = 1;
    for (int i = from; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('('))
            ++depth;
        else if (line.at(i) == QLatin1Char(')') && --depth == 0)
            return line.mid(from, i - from).trimmed();
    }
    return line.mid(from).trimmed();
}

bool ownText(const QString &argument)
{
    static const QRegularExpression own(QStringLiteral(R"(^(m_\w+->documentText\(\)|QStringLiteral\())"));
    return own.match(argument).hasMatch();
}

TEST(OutsideXmlEntry, NoDirectParseOfOutsideText)
{
    const QString root = QStringLiteral(TORKWIN_SOURCE_TREE);
    const QStringList folders = {QStringLiteral("app"),       QStringLiteral("can"),       QStringLiteral("canopen"),
                                 QStringLiteral("core"),      QStringLiteral("datalog"),   QStringLiteral("models"),
                                 QStringLiteral("modules"),   QStringLiteral("panels"),    QStringLiteral("project"),
                                 QStringLiteral("qmlpanels"), QStringLiteral("scripting"), QStringLiteral("serialterm"),
                                 QStringLiteral("tools")};
    const QString call = QStringLiteral(".setContent(");
    int calls = 0;
    for (const QString &folder : folders) {
        QDirIterator it(root + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(root).relativeFilePath(path);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << relative.toStdString();
            QTextStream in(&file);
            int lineNumber = 0;
            while (!in.atEnd()) {
                const QString line = in.readLine();
                ++lineNumber;
                const int at = line.indexOf(call);
                if (at < 0)
                    continue;
                ++calls;
                const QString argument = argumentAt(line, at + call.size());
                bool judged = ownText(argument);
                for (const auto &j : kJudged)
                    judged = judged || (relative == QLatin1String(j.file) && argument == QLatin1String(j.argument));
                EXPECT_TRUE(judged) << relative.toStdString() << ":" << lineNumber << ": setContent("
                                    << argument.toStdString() << ") parses text without parseOutsideXml";
            }
        }
    }
    // The scan saw the tree at all.
    EXPECT_GT(calls, 0);
}

} // namespace
