/*
 * Builds the lookup table that parseSernovaCall checks calls against. Rows are written with the
 * methods' usual spelling and get their lower-case keys in one loop at the end, so the spelling
 * here stays readable while lookups ignore case. The table is built anew on each call; Root::entry
 * keeps the result.
 */
#include "modules/sernovamethods.h"

namespace {

SernovaParamSpec need(SernovaParamSpec::Kind kind)
{
    return SernovaParamSpec{false, kind};
}

SernovaParamSpec opt(SernovaParamSpec::Kind kind)
{
    return SernovaParamSpec{true, kind};
}

} // namespace

// A row fixes how many parameters pass: StartLogging has one mandatory and five optional ones, so
// 1 to 6 are accepted.
SernovaMethodTable sernovaMethodTable()
{
    constexpr auto S = SernovaParamSpec::String;
    constexpr auto B = SernovaParamSpec::Bool;
    constexpr auto L = SernovaParamSpec::Long;
    constexpr auto D = SernovaParamSpec::Double;
    constexpr auto H = SernovaParamSpec::Short;
    // Order and kind in a row must agree with the indices and conversions in Root::call, which
    // reads parameters by position and does not check its conversions again. Defaults for optional
    // parameters live there too, not here.
    const QList<QPair<QString, SernovaMethodSpec>> rows = {
        {QStringLiteral("GetCommWindowData"), {opt(S)}},
        {QStringLiteral("GetReceiveComments"), {}},
        {QStringLiteral("Pause"), {opt(L)}},
        {QStringLiteral("OpenProject"), {need(S)}},
        {QStringLiteral("StartCommunication"), {}},
        {QStringLiteral("StopCommunication"), {}},
        {QStringLiteral("StartLogging"), {need(S), opt(B), opt(S), opt(B), opt(B), opt(B)}},
        {QStringLiteral("StopLogging"), {}},
        {QStringLiteral("AddComment"), {opt(S), opt(B), opt(B)}},
        {QStringLiteral("ClearCommWindows"), {}},
        {QStringLiteral("GetSernovaTimeStamp"), {opt(D), opt(H), opt(B)}},
        {QStringLiteral("SetChannelSettings"), {need(S), opt(H), opt(B)}},
        {QStringLiteral("GetChannelSettings"), {need(H)}},
        {QStringLiteral("GetChannelStatus"), {opt(H)}},
        {QStringLiteral("LoadProgramOptions"), {need(S)}},
        {QStringLiteral("SaveProgramOptions"), {need(S)}},
        {QStringLiteral("GetHandshakeSignals"), {}},
        {QStringLiteral("SetHandshakeSignals"), {need(B), need(B)}},
        {QStringLiteral("GetNoOfSendSequences"), {}},
        {QStringLiteral("SendSequence"), {need(S), opt(S), opt(S)}},
        {QStringLiteral("UploadFile"), {need(S), opt(S)}},
        {QStringLiteral("PlaybackLogFile"), {need(S), opt(S), opt(L)}},
        {QStringLiteral("GetNoOfReceiveSequences"), {}},
        {QStringLiteral("WaitForSequence"), {need(S), opt(L), opt(L)}},
        {QStringLiteral("ResetReceiveCounter"), {opt(S)}},
        {QStringLiteral("GetReceiveCounter"), {need(S)}},
        {QStringLiteral("CalcChecksum"), {need(S), need(S), opt(S), opt(L), opt(L)}},
        {QStringLiteral("ConvertSequenceData"), {need(S), need(S), opt(S), opt(B)}},
        {QStringLiteral("GetEnvironment"), {need(S)}},
        {QStringLiteral("GetSernovaErrorNo"), {}},
        {QStringLiteral("GetSernovaErrorDescription"), {}},
    };
    // Keys must be lower case because the parser looks up name.toLower(). Of two rows with the
    // same key the later would win.
    SernovaMethodTable table;
    for (const auto &row : rows)
        table.insert(row.first.toLower(), row.second);
    return table;
}
