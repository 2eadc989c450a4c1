// The CSV fields of this project's files split and read back: tables worked
// out by hand, old unquoted lines among them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/csv.h"

namespace {

using Fields = std::vector<std::string>;

TEST(Csv, ARecordSplitsAtCommasOutsideQuotes) {
    const struct {
        std::string record;
        bool ok;
        Fields fields;
    } cases[] = {
        {"", true, {""}},
        {",", true, {"", ""}},
        {"a,b,c", true, {"a", "b", "c"}},
        {"a,,c,", true, {"a", "", "c", ""}},
        {"1,\"my,page.pbm\",3", true, {"1", "my,page.pbm", "3"}},
        {"\"say \"\"hi\"\"\",x", true, {"say \"hi\"", "x"}},
        {"\"\"", true, {""}},
        {"\"\"\"\"", true, {"\""}},
        {"\"two\nlines\",2", true, {"two\nlines", "2"}},   // a raw line break, RFC 4180
        {"\"two\\nlines\",2", true, {"two\nlines", "2"}},  // the one csv_field() writes
        {"\"'=1+1\"", true, {"=1+1"}},                     // a guarded formula
        {"\"open,1", false, {}},                           // never closed
        {"\"a\"b,1", false, {}},                           // text after the closing quote
        {"\"a\"\"\",\"b", false, {}},
        {"a\"b,c", true, {"a\"b", "c"}},  // a quote inside an unquoted field is text
    };
    for (const auto& c : cases) {
        Fields fields = {"left over"};
        EXPECT_EQ(csv_split(c.record, fields), c.ok) << c.record;
        if (c.ok) {
            EXPECT_EQ(fields, c.fields) << c.record;
        }
    }
}

TEST(Csv, AnUnquotedNameLastTakesTheRestOfTheLineAsOlderFilesWroteIt) {
    const struct {
        std::string record;
        bool ok;
        Fields fields;
    } cases[] = {
        {"3,120,,agree,images/a,b.pbm", true, {"3", "120", "", "agree", "images/a,b.pbm"}},
        {"3,120,,agree,\"images/a,b.pbm\"", true, {"3", "120", "", "agree", "images/a,b.pbm"}},
        {"3,120,,agree,", true, {"3", "120", "", "agree", ""}},
        {"3,120,,agree,a \"b\" c", true, {"3", "120", "", "agree", "a \"b\" c"}},
        {"3,120,,agree,\"a\",b", false, {}},  // a quoted name is the whole field
        {"3,120", true, {"3", "120"}},        // fewer fields: the caller counts them
    };
    for (const auto& c : cases) {
        Fields fields;
        EXPECT_EQ(csv_split(c.record, fields, true, 4), c.ok) << c.record;
        if (c.ok) {
            EXPECT_EQ(fields, c.fields) << c.record;
        }
    }
}

TEST(Csv, WhatTheWriterWritesTheReaderReadsBack) {
    const std::string names[] = {"plain.pbm", "my,page.pbm", "say \"hi\"", "two\nlines",  "-5",
                                 "=cmd",      "'q",          "tab\there",  "back\\slash", ""};
    for (const std::string& name : names) {
        const std::string record = "1," + csv_field(name) + ",2";
        EXPECT_EQ(record.find('\n'), std::string::npos) << name;
        Fields fields;
        ASSERT_TRUE(csv_split(record, fields)) << record;
        EXPECT_EQ(fields, (Fields{"1", name, "2"})) << record;
        ASSERT_TRUE(csv_split("1,2," + csv_field(name), fields, true, 2)) << name;
        EXPECT_EQ(fields, (Fields{"1", "2", name}));
    }
}

TEST(Csv, ARecordRunsOverLineBreaksInsideQuotesOnly) {
    std::istringstream in("a,b\r\n\"x\ny\",z\nlast,\"\"\"q\"\"\"\n5\" disk,\"\"\n\"open\n");
    std::string record;
    ASSERT_TRUE(read_csv_record(in, record));
    EXPECT_EQ(record, "a,b");
    ASSERT_TRUE(read_csv_record(in, record));
    EXPECT_EQ(record, "\"x\ny\",z");
    ASSERT_TRUE(read_csv_record(in, record));
    EXPECT_EQ(record, "last,\"\"\"q\"\"\"");
    ASSERT_TRUE(read_csv_record(in, record));  // a quote inside an unquoted field opens nothing
    EXPECT_EQ(record, "5\" disk,\"\"");
    ASSERT_TRUE(read_csv_record(in, record));  // never closed: the rest, which csv_split refuses
    EXPECT_EQ(record, "\"open\n");
    Fields fields;
    EXPECT_FALSE(csv_split(record, fields));
    EXPECT_FALSE(read_csv_record(in, record));
    EXPECT_EQ(record, "");
}

}  // namespace
