/*
 * Builds the generic content panels and the overlay label as real widgets and checks what can be
 * observed from outside: child widget texts, style sheets, tool tips and outgoing messages. Panel
 * tests feed content through setupContent from the fixture's model, which they may edit first,
 * then find the child widgets by type or object name. Where outgoing messages matter, a MessageLog
 * is attached before setupContent so that requests sent during setup are recorded too. Work that
 * needs layout or the event loop is awaited with waitUntil before it is asserted.
 */
#include "panelfixture.h"

#include "app/panel/genericpanels.h"
#include "app/panel/torkcontentdefault.h"
#include "app/panel/torkcontentinteractive.h"
#include "app/panel/torkcontentproject.h"
#include "app/panel/torkcontentunavailable.h"
#include "app/panel/torkoverlaylabel.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include "support/testenv.h"

namespace {

using GenericPanelsTest = PanelFixture;

TEST_F(GenericPanelsTest, FactoriesServeTheGenericKeys)
{
    const QMap<QString, QString> expected{
        {"default", "TorkContentDefault"},  {"drive_xenax", "TorkContentDefault"},
        {"joystick", "TorkContentDefault"}, {"commchannel", "TorkContentDefault"},
        {"sernova", "TorkContentDefault"},  {"unavailable", "TorkContentUnavailable"},
        {"project", "TorkContentProject"},  {"wizard", "TorkContentInteractive"},
    };
    const auto factories = genericContentFactories();
    QMap<QString, QString> made;
    for (const auto &entry : factories) {
        // A factory called with a null parent hands over a panel that no widget owns, so the
        // unique_ptr must delete it.
        std::unique_ptr<TorkPanel> panel(entry.second(nullptr));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->parent(), nullptr);
        made.insert(entry.first, QString::fromLatin1(panel->metaObject()->className()));
    }
    EXPECT_EQ(made, expected);
    // Inserting into the map replaces an existing key, so comparing maps alone could not reveal a
    // repeated key. Comparing the sizes does.
    EXPECT_EQ(factories.size(), expected.size());
}

TEST_F(GenericPanelsTest, ProjectLineShowsTheSaveStamp)
{
    struct Row {
        const char *stamp;
        const char *shown;
    };
    // A stamp whose first comma-separated field is exactly "noupdate" shows only its second field,
    // so "noupdate,Release 1.2,2014" gives "Release 1.2" and a bare "noupdate" gives nothing. The
    // match is case-sensitive. Other stamps stay whole, even when they contain a comma as the last
    // row does.
    const Row rows[] = {
        {"noupdate,Release 1.2,2014", "Release 1.2"},
        {"NoUpdate,x", "NoUpdate,x"},
        {"", ""},
        {"noupdate", ""},
        {"created 2024-01-01T10:00:00 Torkwin 1.0 abc, modified x",
         "created 2024-01-01T10:00:00 Torkwin 1.0 abc, modified x"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TorkContentProject::projectLineText(QString::fromUtf8(r.stamp)), QString::fromUtf8(r.shown))
            << r.stamp;
}

TEST_F(GenericPanelsTest, ProjectPanelShowsItsPageAndRefreshesTheLineOnSave)
{
    TorkContentProject panel;
    MessageLog log;
    log.attach(&panel);
    auto *browser = panel.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    auto *line = panel.findChild<QLineEdit *>(QStringLiteral("lineEditDocVer"));
    ASSERT_TRUE(browser && line);
    EXPECT_TRUE(line->isReadOnly());
    EXPECT_FALSE(line->hasFrame());

    ASSERT_TRUE(panel.setupContent(home(), model.get()));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Welcome")));
    EXPECT_EQ(line->text(), QStringLiteral("Release 1.2"));

    // QDom handles refer to shared nodes, so this edits the project document in place after the
    // panel was set up. Saving then has to bring the new stamp into the line.
    model->document()
        .firstChildElement(QStringLiteral("TorkwinProject"))
        .firstChildElement(QStringLiteral("projectinfo"))
        .firstChild()
        .setNodeValue(QStringLiteral("created today"));
    EXPECT_TRUE(panel.savePanel().isEmpty());
    EXPECT_EQ(line->text(), QStringLiteral("created today"));

    // Links of the page reach the panel later, through the event loop.
    log.clear();
    emit browser->anchorClicked(QUrl(QStringLiteral("#app:save")));
    // This must directly follow the emit, before events are processed, or a delayed message could
    // not be told from an immediate one.
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !log.messages.isEmpty(); }));
    // The part of the link after "#app:" becomes the payload of a single application control
    // request.
    EXPECT_EQ(log.texts(), (QStringList{"TM_APPLICATION_CONTROL:TS_REQUEST:save"}));
}

// A stamp wider than the line is cut at its right end, never at its start,
// and shown whole in the tool tip; with room enough it shows whole.
TEST_F(GenericPanelsTest, ALongProjectLineIsCutAtTheRightWithTheWholeTextInTheToolTip)
{
    const QString stamp = QStringLiteral("created 2026-12-18T09:40:00 by a.long.user.name@bench-pc-07 with Torkwin "
                                         "1.4.2 (build 20261218), modified 2026-12-18T11:02:13 by another.user");
    model->document()
        .firstChildElement(QStringLiteral("TorkwinProject"))
        .firstChildElement(QStringLiteral("projectinfo"))
        .firstChild()
        .setNodeValue(stamp);
    TorkContentProject panel;
    ASSERT_TRUE(panel.setupContent(home(), model.get()));
    auto *line = panel.findChild<QLineEdit *>(QStringLiteral("lineEditDocVer"));
    panel.resize(300, 300);
    panel.show();
    // The full text no longer fits at a width of 300, but the cut depends on the laid-out width of
    // the line, hence the wait after show.
    ASSERT_TRUE(waitUntil([&] { return line->text() != stamp; }));
    const QString shown = line->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The ellipsis is one QChar, so dropping the last character must leave an exact prefix of the
    // stamp.
    EXPECT_TRUE(stamp.startsWith(shown.left(shown.size() - 1))) << shown.toStdString();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width());
    EXPECT_EQ(line->toolTip(), stamp);
    // With the cursor at 0 the line edit displays the start of its text instead of scrolling to
    // the end.
    EXPECT_EQ(line->cursorPosition(), 0);

    // The extra 200 pixels leave room for margins and anything else beside the text.
    panel.resize(line->fontMetrics().horizontalAdvance(stamp) + 200, 300);
    EXPECT_TRUE(waitUntil([&] { return line->text() == stamp; }));
    EXPECT_EQ(line->toolTip(), stamp);
}

TEST_F(GenericPanelsTest, ProjectPanelWithoutPageOrStampStaysEmpty)
{
    // removeChild works only on the direct parent, so TorkwinProject is looked up both as the
    // caller and on the way to the child.
    model->document()
        .firstChildElement(QStringLiteral("TorkwinProject"))
        .removeChild(model->document()
                         .firstChildElement(QStringLiteral("TorkwinProject"))
                         .firstChildElement(QStringLiteral("projectinfo")));
    TorkContentProject panel;
    // A missing page or stamp is not a setup error: the call still succeeds and both widgets stay
    // empty.
    ASSERT_TRUE(panel.setupContent(drive(), model.get()));
    EXPECT_TRUE(panel.findChild<QTextBrowser *>()->toPlainText().isEmpty());
    EXPECT_TRUE(panel.findChild<QLineEdit *>()->text().isEmpty());
}

TEST_F(GenericPanelsTest, InteractivePanelFlicksItsPageAndShowsStatus)
{
    // Builds docs/default/p with the text "Step 1" below the axis element. It has to be in the
    // model before setupContent reads the page.
    QDomElement docs = model->document().createElement(QStringLiteral("docs"));
    QDomElement page = model->document().createElement(QStringLiteral("default"));
    QDomElement html = model->document().createElement(QStringLiteral("p"));
    html.appendChild(model->document().createTextNode(QStringLiteral("Step 1")));
    page.appendChild(html);
    docs.appendChild(page);
    element(axis()).appendChild(docs);

    TorkContentInteractive panel;
    MessageLog log;
    log.attach(&panel);
    ASSERT_TRUE(panel.setupContent(axis(), model.get()));
    EXPECT_EQ(log.texts(), (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST"}));
    auto *browser = panel.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    auto *state = panel.findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    ASSERT_TRUE(browser && state);
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Step 1")));
    ASSERT_NE(panel.flickCharm(), nullptr);
    EXPECT_EQ(panel.flickCharm()->areaCount(), 1);
    // The page is moved by flicking, so its vertical scroll bar is switched off.
    EXPECT_EQ(browser->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Set up again: still one charm, one area.
    FlickCharm *charm = panel.flickCharm();
    panel.setupContent(axis(), model.get());
    EXPECT_EQ(panel.flickCharm(), charm);

    // A status request carries no state to display, so even with the value 1500 it leaves the
    // style alone. The same value sent as TS_INFO colours the line.
    panel.msgIn(TorkMessage(TM_STATUS, TS_REQUEST, 1500));
    EXPECT_TRUE(state->styleSheet().isEmpty());
    panel.msgIn(TorkMessage(TM_STATUS, TS_INFO, 1500));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #FEE600; color:black"));
    // The marker reveals whether the style sheet is written again: a repeated 1500 leaves it
    // standing, while the change to 0 replaces it.
    state->setStyleSheet(QStringLiteral("marker"));
    panel.msgIn(TorkMessage(TM_STATUS, TS_ANSWER, 1500));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("marker"));
    panel.msgIn(TorkMessage(TM_STATUS, TS_ANSWER, 0));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("color:black"));
    panel.msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Ready")));
    EXPECT_EQ(state->text(), QStringLiteral("Ready"));
    // A failed info text must not overwrite the last good one.
    panel.msgIn(TorkMessage(TM_INFOTEXT, TS_FAIL, QStringLiteral("No")));
    EXPECT_EQ(state->text(), QStringLiteral("Ready"));
}

TEST_F(GenericPanelsTest, UnavailablePanelSaysSoAndIgnoresAnswers)
{
    TorkContentUnavailable panel;
    MessageLog log;
    log.attach(&panel);
    ASSERT_TRUE(panel.setupContent(drive(), model.get()));
    EXPECT_EQ(log.texts(), (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST"}));
    auto *text = panel.findChild<QLabel *>(QStringLiteral("labelUnavailable"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->text().isEmpty());
    EXPECT_NE(panel.findChild<QLabel *>(QStringLiteral("labelUnavailablePic")), nullptr);
    panel.msgIn(TorkMessage(TM_STATUS, TS_ANSWER, 2000));
    // Still just the two requests from setup, so the status answer triggered no further message.
    EXPECT_EQ(log.messages.size(), 2);
}

TEST_F(GenericPanelsTest, OverlayShowsRichTextAndLetsClicksThrough)
{
    QWidget host;
    host.resize(300, 200);
    auto *button = new QPushButton(QStringLiteral("under"), &host);
    button->setGeometry(0, 0, 300, 200);
    // The host owns both children. The overlay starts at its own fixed size and takes the host's
    // 300 by 200 only when resizeToParent is called.
    auto *overlay = new TorkOverlayLabel(&host);
    EXPECT_EQ(overlay->size(), QSize(600, 265));
    overlay->resizeToParent();
    EXPECT_EQ(overlay->size(), QSize(300, 200));
    // The "%1" is deliberate: it must come out literally, which would fail if the finished text
    // went through another QString::arg substitution.
    overlay->setText(QStringLiteral("Drop objects here, 100%1"));
    auto *label = overlay->findChild<QLabel *>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(),
              QStringLiteral("<html><head/><body><p><span style=\" font-size:10pt;\">"
                             "Drop objects here, 100%1</span></p></body></html>"));
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    overlay->setDashedFrame(true);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("padding: 10px; border: 2px dashed grey"));
    overlay->setDashedFrame(false);
    EXPECT_TRUE(label->styleSheet().isEmpty());

    host.show();
    // Raised, the overlay covers the button completely, so a click can reach the button only by
    // passing through the overlay.
    overlay->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy clicked(button, &QPushButton::clicked);
    // The click goes to the window, not to the button, so Qt itself picks the receiving widget at
    // the centre point (150, 100). Clicking the button directly would bypass the overlay and prove
    // nothing. The window handle exists only once the host has been shown.
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
