// CAN macros: values and widths, the script engine's integer wrapping, the
// odd forms the language accepts, and a value that spells a macro again.
#include "can/sequence/canmacros.h"

#include <QScriptEngine>

#include <gtest/gtest.h>

#include "support/testenv.h"

TEST(CanMacros, ExpandToFrameTexts)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"601h,8,40 canunsigned16(0x1018) 01 00 00 00 00", "601h,8,40 18 10 01 00 00 00 00"},
        {"canid(0x600+5),8,2f 00 62 00 caninteger8(-2) 00 00 00", "605h,8,2f 00 62 00 fe 00 00 00"},
        {"canreal32(1.5)", "00 00 c0 3f"},
        {"canreal32('abc')", "00 00 00 00"},
        {"canunsigned8(0x1ff)", "ff"},
        {"canunsigned8(-1)", "ff"},
        {"canunsigned16(70000)", "70 11"},
        {"caninteger16(-1)", "ff ff"},
        {"canunsigned32(0x12345678)", "78 56 34 12"},
        {"caninteger32(-2)", "fe ff ff ff"},
        {"canunsigned32(-1)", "ff ff ff ff"},
        {"canid(0x1fffffff)", "1fffffffh"},
        {"canid(3) canid(4)", "3h 4h"},
        // A blank before the parenthesis: the plain value text.
        {"canid (5)", "5"},
        // The argument ends at the first closing parenthesis.
        {"canunsigned8((1+2)*3)", "00*3)"},
        // No parenthesis pair: left alone.
        {"canid 5", "canid 5"},
        {"canid(5", "canid(5"},
        {"no macro", "no macro"},
    };
    for (const auto &c : cases) {
        QScriptEngine engine;
        QString text = QString::fromLatin1(c.in);
        evaluateCanMacros(engine, text);
        EXPECT_EQ(text, QString::fromLatin1(c.out)) << c.in;
        EXPECT_FALSE(engine.hasUncaughtException()) << c.in;
    }
}

TEST(CanMacros, FindTakesNamesInTheirOrder)
{
    CanMacroMatch match;
    // canid is tried first, wherever it stands.
    ASSERT_TRUE(findCanMacro(QStringLiteral("canunsigned8(1) canid(2)"), match));
    EXPECT_EQ(match.name, QStringLiteral("canid"));
    EXPECT_EQ(match.argument, QStringLiteral("2"));
    EXPECT_EQ(match.start, 16);
    EXPECT_EQ(match.end, 23);
    ASSERT_TRUE(findCanMacro(QStringLiteral("x canid  (a+1) y"), match));
    EXPECT_EQ(match.name, QStringLiteral("canid  "));
    EXPECT_EQ(match.argument, QStringLiteral("a+1"));
    // Case-sensitive names.
    EXPECT_FALSE(findCanMacro(QStringLiteral("CANID(1)"), match));
}

TEST(CanMacros, SharesTheEnginesVariablesAndMakesBytes)
{
    QScriptEngine engine;
    evaluateScript(engine, QStringLiteral("var node = 5; var idx = 0x6041;"));
    QString text = QStringLiteral("canid(0x600+node),8,40 canunsigned16(idx) 00");
    evaluateCanMacros(engine, text);
    EXPECT_EQ(text, QStringLiteral("605h,8,40 41 60 00"));
    // Characters that are no hexadecimal digits are skipped.
    EXPECT_EQ(canMacroTextToBytes(engine, QStringLiteral("2f canunsigned16(idx) zz 00")),
              QByteArray::fromHex("2f416000"));

    // A script error yields its error value and leaves nothing pending.
    const QScriptValue value = evaluateScript(engine, QStringLiteral("nosuchthing()"));
    EXPECT_TRUE(value.isError());
    EXPECT_FALSE(engine.hasUncaughtException());
}

TEST(CanMacros, AValueThatSpellsAMacroCannotLoopForEver)
{
    QScriptEngine engine;
    evaluateScript(engine, QStringLiteral("var s = 'canid (s)'"));
    QString text = QStringLiteral("canid (s),0,");
    EXPECT_FALSE(evaluateCanMacros(engine, text));
    EXPECT_EQ(text, QStringLiteral("canid (s),0,"));

    // The cap holds per line: the lines around it expand in full.
    text = QStringLiteral("canid(1),0,\ncanid (s),0,\ncanid(2),1,canunsigned8(3)");
    EXPECT_FALSE(evaluateCanMacros(engine, text));
    EXPECT_EQ(text, QStringLiteral("1h,0,\ncanid (s),0,\n2h,1,03"));
}

// A script of many lines, each with a few macros, far more than the cap of
// one line: every line is expanded.
TEST(CanMacros, LongScriptsExpandEveryLine)
{
    QScriptEngine engine;
    QString script;
    QString expected;
    for (int i = 0; i < 2000; ++i) {
        script += QStringLiteral("CAN:0:0:canid(1536 + 5),8,canunsigned8(%1) canunsigned16(%2) 00:noresponse\n")
                      .arg(i & 0xFF)
                      .arg(i);
        expected += QStringLiteral("CAN:0:0:605h,8,%1 %2 %3 00:noresponse\n")
                        .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg(i >> 8, 2, 16, QLatin1Char('0'));
    }
    EXPECT_TRUE(evaluateCanMacros(engine, script));
    EXPECT_EQ(script, expected);
}

// Arguments that are plain sums of integer literals are computed without
// the engine; each must give exactly the text the engine gives. A leading
// "+" keeps the same value but sends the argument through the engine, which
// makes the reference.
TEST(CanMacros, PlainSumsGiveTheEnginesValues)
{
    const char *const arguments[] = {
        "0", "5", "1536 + 5", "0x600+5", "0X1FfF", "-1", "-0", "- 7 + 3", " 7 - 9 ", "\t3\t+\t4",
        "4294967295", "4294967296 + 1", "-2147483649", "70000", "65535 + 1", "0x1fffffffffffff",
        "9007199254740993", "0x20000000000000",
        // Not plain: the engine's own readings.
        "010", "08", "1e3", "5.5", "0x", "12abc", "1 2", "2*3", "5 - -3", "",
    };
    const char *const names[] = {"canid",       "canunsigned8", "canunsigned16", "canunsigned32",
                                 "caninteger8", "caninteger16", "caninteger32",  "canreal32"};
    QScriptEngine engine;
    for (const char *name : names) {
        for (const char *argument : arguments) {
            const QString macro = QLatin1String(name) + QLatin1Char('(');
            QString fast = macro + QLatin1String(argument) + QLatin1Char(')');
            QString reference = macro + QLatin1Char('+') + QLatin1String(argument) + QLatin1Char(')');
            evaluateCanMacros(engine, fast);
            evaluateCanMacros(engine, reference);
            EXPECT_EQ(fast, reference) << name << "(" << argument << ")";
        }
    }
}
