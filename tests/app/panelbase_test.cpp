/*
 * Checks how a panel attaches to one module of the project model, reads its label, type,
 * description and child modules, and keeps named XML documents under the module's docs element.
 * Reads and writes reach the project only after setupPanel() has returned true; a refused index, a
 * deleted model or a removed row leaves the panel unbound, and it then answers with empty values.
 * Several tests look past the panel at the DOM element behind the index, so that a panel which
 * merely remembered its data would not pass.
 */
#include "panelfixture.h"

#include <QSignalSpy>
#include <QStandardItemModel>

namespace {

using PanelBaseTest = PanelFixture;

TEST_F(PanelBaseTest, UnboundPanelAnswersEmptyAndRefusesWrites)
{
    ProbePanel panel;
    EXPECT_FALSE(panel.setupPanel(QModelIndex(), model.get()));
    EXPECT_FALSE(panel.isBound());
    EXPECT_TRUE(panel.moduleLabel().isEmpty());
    EXPECT_TRUE(panel.moduleType().isEmpty());
    EXPECT_TRUE(panel.moduleDescription().isEmpty());
    EXPECT_FALSE(panel.prepareSave());
    // An empty string from savePanel() does not prove that anything was saved, because an unbound
    // panel returns it too. The saves counter shows that saveToProject() was never reached.
    EXPECT_TRUE(panel.savePanel().isEmpty());
    EXPECT_EQ(panel.saves, 0);
    QDomDocument doc;
    doc.setContent(QStringLiteral("<a/>"));
    EXPECT_FALSE(panel.storeDocument(QStringLiteral("default"), doc));
    EXPECT_EQ(panel.loadDocument(QStringLiteral("default")), nullptr);
    EXPECT_TRUE(panel.childModuleLabels().isEmpty());
    EXPECT_TRUE(panel.childModules().isEmpty());
    EXPECT_FALSE(panel.setDragDropMode(1));
    EXPECT_TRUE(panel.acceptDrops());
}

TEST_F(PanelBaseTest, IndexOfAnotherModelIsRefused)
{
    QStandardItemModel other;
    other.appendRow(new QStandardItem(QStringLiteral("x")));
    ProbePanel panel;
    // The index is valid in itself but belongs to other, not to the model passed with it. Taken by
    // row and column alone, (0, 0) would wrongly name the Home module.
    EXPECT_FALSE(panel.setupPanel(other.index(0, 0), model.get()));
    EXPECT_FALSE(panel.isBound());
    EXPECT_TRUE(panel.moduleElement().isNull());
}

TEST_F(PanelBaseTest, BoundPanelReadsItsModule)
{
    ProbePanel panel;
    ASSERT_TRUE(panel.setupPanel(drive(), model.get()));
    EXPECT_EQ(panel.moduleLabel(), QStringLiteral("Drive1"));
    EXPECT_EQ(panel.moduleType(), QStringLiteral("drive_canopen"));
    EXPECT_EQ(panel.moduleDescription(), QStringLiteral("The drive"));

    // The description comes from column 0 even when bound to column 1.
    ProbePanel second;
    ASSERT_TRUE(second.setupPanel(drive().sibling(0, 1), model.get()));
    EXPECT_EQ(second.moduleDescription(), QStringLiteral("The drive"));

    ProbePanel top;
    ASSERT_TRUE(top.setupPanel(home(), model.get()));
    // The list runs depth first below the module and is not limited to direct children: Setup and
    // Objects belong to Drive1 and so stand between Drive1 and Axis.
    EXPECT_EQ(top.childModuleLabels(), (QStringList{"Drive1", "Setup", "Objects", "Axis"}));
    const auto children = top.childModules();
    ASSERT_EQ(children.size(), 4);
    EXPECT_EQ(children[1], qMakePair(QStringLiteral("Setup"), QStringLiteral("drive_canopen_setup")));
    EXPECT_EQ(children[3], qMakePair(QStringLiteral("Axis"), QStringLiteral("drive_xenax")));
}

TEST_F(PanelBaseTest, SavePanelRunsSaveOnlyWhenBound)
{
    ProbePanel panel;
    ASSERT_TRUE(panel.setupPanel(axis(), model.get()));
    panel.saveResult = QStringLiteral("script not compiled");
    EXPECT_EQ(panel.savePanel(), QStringLiteral("script not compiled"));
    EXPECT_EQ(panel.saves, 1);
    // Saving also records the panel's visibility on the module's element. This panel was never
    // shown, hence 0.
    EXPECT_EQ(element(axis()).attribute(QStringLiteral("panelVisible")), QStringLiteral("0"));
}

TEST_F(PanelBaseTest, DocumentsAreStoredReplacedAndRemoved)
{
    ProbePanel panel;
    ASSERT_TRUE(panel.setupPanel(axis(), model.get()));
    QSignalSpy changed(&panel, &TorkPanelBase::documentChanged);

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<script lang=\"py\"><line>print(1)</line></script>")));
    ASSERT_TRUE(panel.storeDocument(QStringLiteral("code"), doc));
    EXPECT_EQ(changed.count(), 1);
    // A QDomElement is a handle to the shared node, not a copy, so the checks on docs further down
    // see what the later calls do to the live project.
    const QDomElement docs = element(axis()).firstChildElement(QStringLiteral("docs"));
    ASSERT_FALSE(docs.isNull());
    EXPECT_EQ(docs.firstChildElement(QStringLiteral("code")).firstChildElement().tagName(), QStringLiteral("script"));

    // The same content again is no change.
    ASSERT_TRUE(panel.storeDocument(QStringLiteral("code"), doc));
    EXPECT_EQ(changed.count(), 1);

    auto loaded = panel.loadDocument(QStringLiteral("code"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->documentElement().attribute(QStringLiteral("lang")), QStringLiteral("py"));
    EXPECT_EQ(loaded->documentElement().firstChildElement().text(), QStringLiteral("print(1)"));
    // A copy: changing it leaves the project alone.
    loaded->documentElement().setAttribute(QStringLiteral("lang"), QStringLiteral("c"));
    EXPECT_EQ(panel.loadDocument(QStringLiteral("code"))->documentElement().attribute(QStringLiteral("lang")),
              QStringLiteral("py"));

    QDomDocument other;
    ASSERT_TRUE(other.setContent(QStringLiteral("<script lang=\"py\"><line>print(2)</line></script>")));
    ASSERT_TRUE(panel.storeDocument(QStringLiteral("code"), other));
    EXPECT_EQ(changed.count(), 2);
    // The new content replaces the old element. A second code element beside the first would leave
    // loadDocument() with two candidates.
    EXPECT_EQ(docs.elementsByTagName(QStringLiteral("code")).count(), 1);
    EXPECT_EQ(panel.loadDocument(QStringLiteral("code"))->documentElement().text(), QStringLiteral("print(2)"));

    // A document without root removes the stored one.
    ASSERT_TRUE(panel.storeDocument(QStringLiteral("code"), QDomDocument()));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(docs.firstChildElement(QStringLiteral("code")).isNull());
    // A removed document answers like one that was never stored.
    EXPECT_EQ(panel.loadDocument(QStringLiteral("code")), nullptr);
}

TEST_F(PanelBaseTest, StoredDocumentSurvivesTheProjectText)
{
    ProbePanel panel;
    ASSERT_TRUE(panel.setupPanel(axis(), model.get()));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<page title=\"x &amp; y\"><p>Umlaut \u00e4 &lt;ok&gt;</p></page>")));
    ASSERT_TRUE(panel.storeDocument(QStringLiteral("default"), doc));

    // Written as the project file is written, read into a new model.
    const QByteArray text = model->document().toByteArray(1);
    QDomDocument reread;
    ASSERT_TRUE(reread.setContent(text));
    TorkDomModel second(reread);
    ProbePanel again;
    // Row 1 below the first module is Axis again, this time in the second model. The fixture's
    // axis() cannot be used here, since its index belongs to the first model and would be refused.
    ASSERT_TRUE(again.setupPanel(second.index(1, 0, second.index(0, 0)), &second));
    auto loaded = again.loadDocument(QStringLiteral("default"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->documentElement().attribute(QStringLiteral("title")), QStringLiteral("x & y"));
    EXPECT_EQ(loaded->documentElement().text(), QStringLiteral("Umlaut \u00e4 <ok>"));
}

TEST_F(PanelBaseTest, EmptyStoredElementLoadsAsEmptyDocument)
{
    // appendChild() returns the node it appended, so the chained call puts notes inside docs and
    // not beside it.
    element(axis())
        .appendChild(model->document().createElement(QStringLiteral("docs")))
        .appendChild(model->document().createElement(QStringLiteral("notes")));
    ProbePanel panel;
    ASSERT_TRUE(panel.setupPanel(axis(), model.get()));
    auto loaded = panel.loadDocument(QStringLiteral("notes"));
    ASSERT_NE(loaded, nullptr);
    // An element that exists without content gives a document without root, while a missing
    // element gives nullptr. Callers have to tell the two apart before they use the pointer.
    EXPECT_TRUE(loaded->documentElement().isNull());
    EXPECT_EQ(panel.loadDocument(QStringLiteral("missing")), nullptr);
}

TEST_F(PanelBaseTest, DocumentNamesThatAreNoXmlNamesAreRefused)
{
    ProbePanel panel;
    ASSERT_TRUE(panel.setupPanel(axis(), model.get()));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<a/>")));
    const QString before = model->document().toString(1);
    // Each of these would break the element name or its markup: empty, a space, a leading digit,
    // markup characters, or a colon that reads as a namespace prefix.
    for (const char *name : {"", "two words", "1abc", "a/><b", "a b=\"1\"", "<x>", "ns:doc"}) {
        EXPECT_FALSE(panel.storeDocument(QString::fromUtf8(name), doc)) << name;
    }
    // The whole text is compared because Axis starts without a docs element; a refused write must
    // not even leave an empty one behind.
    EXPECT_EQ(model->document().toString(1), before);
    for (const char *name : {"default", "_x", "doc-1.v2"})
        EXPECT_TRUE(panel.storeDocument(QString::fromUtf8(name), doc)) << name;
    // The project text still parses after the writes.
    QDomDocument reread;
    EXPECT_TRUE(reread.setContent(model->document().toString(1)));
}

TEST_F(PanelBaseTest, PanelOutlivingItsModelIsUnbound)
{
    auto panel = std::make_unique<ProbePanel>();
    ASSERT_TRUE(panel->setupPanel(drive(), model.get()));
    // The fixture's model pointer is null from here on, so home(), drive() and the other index
    // helpers must not be called any more in this test.
    model.reset();
    EXPECT_FALSE(panel->isBound());
    EXPECT_TRUE(panel->moduleLabel().isEmpty());
    EXPECT_TRUE(panel->savePanel().isEmpty());
    panel.reset(); // the destructors touch no freed document
}

TEST_F(PanelBaseTest, RemovedItemUnbindsThePanel)
{
    ProbePanel panel;
    ASSERT_TRUE(panel.setupPanel(axis(), model.get()));
    // Row 1 below Home is Axis, the bound module. The model itself lives on, so the panel has to
    // notice the loss of its item alone.
    ASSERT_TRUE(model->removeRow(1, home()));
    EXPECT_FALSE(panel.isBound());
    EXPECT_FALSE(panel.prepareSave());
}

} // namespace
