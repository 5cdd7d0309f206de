/*
 * Tests the ID entry in two layers: first the validator alone against a table of texts, then the
 * widget, driven through its line edit, where a finished text must end up as the current item. The
 * widget test is one running sequence, so each step starts from the items and selection the step
 * before left.
 */
#include "models/torkidwidget.h"
#include "models/torkintoremptyvalidator.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

TEST(TorkIntOrEmptyValidator, ValidateTable)
{
    // Besides 0 to 127 the literal "0 (Scan)" is allowed; parts of it such as "Scan" count as
    // Intermediate, but "0 (scan)" differs in case and is Invalid.
    TorkIntOrEmptyValidator validator(0, 127, nullptr, {QStringLiteral("0 (Scan)")});
    const struct {
        const char *text;
        QValidator::State state;
    } cases[] = {
        {"", QValidator::Acceptable},       {"   ", QValidator::Acceptable},    {"0 (Scan)", QValidator::Acceptable},
        {"0 (S", QValidator::Intermediate}, {"Scan", QValidator::Intermediate}, {"0 (scan)", QValidator::Invalid},
        {"1280", QValidator::Invalid},      {"127", QValidator::Acceptable},    {"5", QValidator::Acceptable},
        {"x", QValidator::Invalid},
    };
    for (const auto &c : cases) {
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
    }
}

TEST(TorkIdWidget, TypedIdsSettleIntoItems)
{
    TorkIdWidget box;
    ASSERT_EQ(box.count(), 18);
    EXPECT_EQ(box.itemText(0), QStringLiteral("0 (Scan)"));
    EXPECT_EQ(box.itemText(16), QStringLiteral("16"));
    EXPECT_EQ(box.itemText(17), QStringLiteral("127"));
    EXPECT_TRUE(box.isEditable());
    EXPECT_EQ(box.validator(), box.idValidator());

    // setText() does not emit editingFinished, so the signal is emitted by hand.
    auto finish = [&box](const QString &text) {
        box.lineEdit()->setText(text);
        emit box.lineEdit()->editingFinished();
    };
    finish(QStringLiteral("42"));
    // 42 is not among the 18 preset items and is appended at index 18; entering it again must find
    // that item, not add a second.
    ASSERT_EQ(box.count(), 19);
    EXPECT_EQ(box.currentIndex(), 18);
    EXPECT_EQ(box.currentText(), QStringLiteral("42"));
    finish(QStringLiteral("42"));
    EXPECT_EQ(box.count(), 19);
    EXPECT_EQ(box.currentIndex(), 18);
    finish(QStringLiteral("5"));
    EXPECT_EQ(box.currentIndex(), 5);
    finish(QStringLiteral("127"));
    EXPECT_EQ(box.currentIndex(), 17);
    finish(QStringLiteral("  "));
    EXPECT_EQ(box.currentIndex(), 0);

    // Typing through the real line edit: 1280 cannot be typed, and 128 is
    // never accepted (the integer validator keeps it Intermediate).
    box.show();
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("1280"));
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("128"));
    EXPECT_FALSE(box.lineEdit()->hasAcceptableInput());
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box.count(), 19);
}
