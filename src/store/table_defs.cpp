// The tables of Ambitone.db and the settings they are made with.

#include "store/database.h"

namespace {

TFieldDef Key()
{
    return {"RecordNo", TFieldType::AutoInc, 0};
}

TFieldDef Str(const char* name, int size)
{
    return {name, TFieldType::String, size};
}

TFieldDef Col(const char* name, TFieldType type)
{
    return {name, type, 0};
}

TIndexDef PrimaryIndex()
{
    return {"", "RecordNo", true, true};
}

TIndexDef Secondary(const char* name, const char* field)
{
    return {name, field, false, false};
}

TTableDef Table(const char* name, const char* description, std::vector<TFieldDef> fields,
                std::vector<TIndexDef> indexes = {})
{
    indexes.insert(indexes.begin(), PrimaryIndex());
    return {name, description, std::move(fields), std::move(indexes), StockFullTextParams()};
}

TFullTextParams MakeStockFullText()
{
    TFullTextParams params;
    params.StopWords = {"A",  "AN", "AND", "BE",   "FOR", "HOW",  "IN",   "IS",   "IT",    "OF",  "ON",
                        "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
    for (int c = 1; c <= 32; ++c)
        params.SpaceChars += static_cast<char>(c);
    params.SpaceChars += "*+,-./:;<=>\\`";
    for (char c = '0'; c <= '9'; ++c)
        params.IncludeChars += c;
    for (char c = 'A'; c <= 'Z'; ++c)
        params.IncludeChars += c;
    params.IncludeChars += '_';
    for (char c = 'a'; c <= 'z'; ++c)
        params.IncludeChars += c;
    for (int c = 128; c <= 254; ++c)
        params.IncludeChars += static_cast<char>(c);
    return params;
}

std::vector<TTableDef> MakeTableDefs()
{
    using T = TFieldType;
    return {
        Table("musicplaylist", "Play List",
              {Key(), Col("PlayListNo", T::Integer), Str("MusicPath", 250), Col("SchemeNo", T::Integer)},
              {Secondary("PlayList", "PlayListNo")}),
        Table("playlistnames", "Play List Names", {Key(), Str("Name", 250)}),
        Table("schemedata", "Scheme Data",
              {Key(), Col("SchemeNo", T::Integer), Col("SoundNo", T::Integer), Col("Freq", T::Integer),
               Col("Randomize", T::Boolean), Col("CoordX", T::Float), Col("CoordY", T::Float),
               Col("CoordZ", T::Float), Col("Pattern", T::SmallInt), Col("PatternSpeed", T::Word),
               Col("Repeat", T::Word), Col("RepeatPatten", T::SmallInt), Col("ReversePattern", T::Boolean),
               // A row's variation: added later, so a store made before gains them on open.
               Col("Gain", T::Float), Col("Timing", T::Integer), Col("GapMin", T::Float), Col("GapMax", T::Float),
               Col("PerMinute", T::Float), Col("VolumeSpread", T::Float), Col("PitchSpread", T::Float),
               Col("ScatterAngle", T::Float), Col("ScatterDistance", T::Float),
               // A row's takes and its endless bed: an empty column is the setting's default.
               Col("TakeWeight", T::Float), Col("TakeOrder", T::Integer), Col("AvoidRepeats", T::Integer),
               Col("Endless", T::Boolean), Col("SegmentMin", T::Float), Col("SegmentMax", T::Float),
               Col("CrossFade", T::Float)},
              {Secondary("Scheme", "SchemeNo")}),
        Table("schemes", "Sound Scheme List",
              {Key(), Str("Name", 250), Col("LoopPeriod", T::Integer), Col("Volume", T::Integer),
               // The scene's room and fades: added later, so a store made before gains them on open.
               Col("Room", T::Integer), Col("FadeIn", T::Integer), Col("FadeOut", T::Integer)}),
        // A row's takes after its own sample, in Position order.
        Table("rowtakes", "Row Takes",
              {Key(), Col("RowNo", T::Integer), Col("SoundNo", T::Integer), Col("Weight", T::Float),
               Col("Position", T::Integer)},
              {Secondary("Row", "RowNo")}),
        Table("soundcatalog", "Sound Catalog",
              {Key(), Col("Category", T::Integer), Str("Name", 250), Col("Sound", T::Blob)}),
        Table("soundcategory", "Category List", {Key(), Col("ParentNo", T::Integer), Str("Name", 250)}),
    };
}

// What keeps the Row Takes in step with the rows and samples they belong
// to, whoever deletes those: a row's takes go with the row, and with the
// ambitone whose row it is; a deleted sample leaves every row it was a take
// of, and a row whose own sample it was takes its next take as its own (a
// row without another take keeps its sample number, as before takes). The
// next take is marked by a negative RowNo while it moves into its row.
constexpr const char* RowTakeTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS \"rowtakes_of_deleted_row\" AFTER DELETE ON \"schemedata\" BEGIN"
    " DELETE FROM \"rowtakes\" WHERE \"RowNo\" = OLD.\"RecordNo\"; END",
    "CREATE TRIGGER IF NOT EXISTS \"rowtakes_of_deleted_scheme\" AFTER DELETE ON \"schemes\" BEGIN"
    " DELETE FROM \"rowtakes\" WHERE \"RowNo\" IN"
    " (SELECT \"RecordNo\" FROM \"schemedata\" WHERE \"SchemeNo\" = OLD.\"RecordNo\"); END",
    "CREATE TRIGGER IF NOT EXISTS \"rowtakes_of_deleted_sound\" AFTER DELETE ON \"soundcatalog\" BEGIN"
    " DELETE FROM \"rowtakes\" WHERE \"SoundNo\" = OLD.\"RecordNo\";"
    " UPDATE \"rowtakes\" SET \"RowNo\" = -\"RowNo\" WHERE \"RecordNo\" IN"
    " (SELECT (SELECT t.\"RecordNo\" FROM \"rowtakes\" t WHERE t.\"RowNo\" = d.\"RecordNo\""
    " ORDER BY IFNULL(t.\"Position\", 0), t.\"RecordNo\" LIMIT 1)"
    " FROM \"schemedata\" d WHERE d.\"SoundNo\" = OLD.\"RecordNo\");"
    " UPDATE \"schemedata\" SET"
    " \"SoundNo\" = (SELECT t.\"SoundNo\" FROM \"rowtakes\" t WHERE t.\"RowNo\" = -\"schemedata\".\"RecordNo\"),"
    " \"TakeWeight\" = (SELECT t.\"Weight\" FROM \"rowtakes\" t WHERE t.\"RowNo\" = -\"schemedata\".\"RecordNo\")"
    " WHERE \"SoundNo\" = OLD.\"RecordNo\" AND EXISTS"
    " (SELECT 1 FROM \"rowtakes\" t WHERE t.\"RowNo\" = -\"schemedata\".\"RecordNo\");"
    " DELETE FROM \"rowtakes\" WHERE \"RowNo\" < 0; END",
};

// A store that lacks one of the tables (a failed creation) gains them at
// its next opening, once the tables are there.
void CreateRowTakeTriggers(TDatabase& database)
{
    for (const char* table : {"rowtakes", "schemedata", "schemes", "soundcatalog"})
        if (!database.TableExists(table))
            return;
    for (const char* trigger : RowTakeTriggers)
        database.Exec(trigger);
}

} // namespace

const TFullTextParams& StockFullTextParams()
{
    static const TFullTextParams params = MakeStockFullText();
    return params;
}

const std::vector<TTableDef>& AmbitoneTableDefs()
{
    static const std::vector<TTableDef> defs = MakeTableDefs();
    return defs;
}

void CreateTables(TDatabase& database)
{
    // Each table is its own transaction, so a failure keeps the ones made.
    for (const auto& def : AmbitoneTableDefs())
        if (!database.TableExists(def.Name))
            database.CreateTable(def);
    CreateRowTakeTriggers(database);
}

void UpgradeStore(TDatabase& database)
{
    for (const auto& def : AmbitoneTableDefs()) {
        if (database.TableExists(def.Name))
            database.AddMissingColumns(def);
        else if (def.Name == "rowtakes")
            database.CreateTable(def);
    }
    CreateRowTakeTriggers(database);
}
