// Index path ids as they arrive in command texts, resolved against a fixed
// project tree. An id names one item or none: whatever it resolves to must
// be an item of that model whose own id resolves to it again.
#include "fuzz/fuzzsupport.h"

#include "project/model/modelindexpath.h"
#include "project/model/torkdommodel.h"

#include <QDomDocument>

namespace {

const char kProject[] = R"(<TorkwinProject>
 <module type="project" label="Project Home">
  <module type="canusb" label="CAN Interface"/>
  <module type="drive_canopen" label="Drive01">
   <slave label="CAN Interface" type="canusb"/>
   <module type="drive_canopen_setup" label="Setup">
    <module type="datalog" label="Deep"/>
   </module>
   <module type="drive_canopen_objects" label="Objects"/>
  </module>
  <module type="datalog" label="Scope"><module type="datalog_plot"/></module>
 </module>
 <module type="canmonitor" label="Second top"/>
</TorkwinProject>)";

TorkDomModel &fixedModel()
{
    static QDomDocument doc = [] {
        QDomDocument d;
        d.setContent(QString::fromUtf8(kProject));
        return d;
    }();
    static TorkDomModel model(doc);
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    const QString id = TorkwinFuzz::utf8(data, size);
    TorkDomModel &model = fixedModel();

    const QModelIndex index = modelIndexFromPathId(&model, id);
    FUZZ_CHECK(!modelIndexFromPathId(nullptr, id).isValid());
    if (!id.startsWith(QLatin1String("MIDX-")))
        FUZZ_CHECK(!index.isValid());
    if (index.isValid()) {
        FUZZ_CHECK(index.model() == &model);
        FUZZ_CHECK(modelIndexFromPathId(&model, modelIndexPathId(index)) == index);
        (void)model.data(index, Qt::DisplayRole);
    }
    return 0;
}
