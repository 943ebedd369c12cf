/*
 * Checks how ReadAccounts turns the answer of a parsed reply envelope into parallel lists of
 * account-set ids and names. The cases set its rules. An id may be a number or a numeric string. A
 * missing "msg", or one other than "ok", gives empty lists. A member that is not an array keeps an
 * empty slot. An id that is not an integer stops the reading, leaving the later slots at 0 and "".
 * When "msg" comes first, every account lands one slot later and the last one is dropped.
 */
#include "setup/PrintWayAccounts.h"

#include <gtest/gtest.h>

TEST(PrintWayAccounts, ReadsTheAccountSetsOfTheReply) {
    const struct {
        const char* what;
        const char* body;
        std::vector<int> ids;
        std::vector<const char*> names;
    } cases[] = {
        {"two accounts, then msg",
         R"({"result":[{"a1":["账套一",1],"a2":["账套二","2"],"msg":"ok"}]})",
         {1, 2},
         {"账套一", "账套二"}},
        {"id as a string or a number",
         R"({"result":[{"x":["A","17"],"y":["B",18],"msg":"ok"}]})",
         {17, 18},
         {"A", "B"}},
        {"msg first: the first account moves to slot 1, the second has no slot",
         R"({"result":[{"msg":"ok","a1":["A",1],"a2":["B",2]}]})",
         {0, 1},
         {"", "A"}},
        {"a pair that is no array keeps its slot",
         R"({"result":[{"a1":["A",1],"note":"x","a3":["C",3],"msg":"ok"}]})",
         {1, 0, 3},
         {"A", "", "C"}},
        {"an id that is no integer ends the reading",
         R"({"result":[{"a1":["A",1],"a2":["B","x"],"a3":["C",3],"msg":"ok"}]})",
         {1, 0, 0},
         {"A", "", ""}},
        {"the first member may have another name", R"({"r":[{"a1":["A",5],"msg":"ok"}]})", {5}, {"A"}},
        {"msg not ok", R"({"result":[{"a1":["A",1],"msg":"error"}]})", {}, {}},
        {"no msg", R"({"result":[{"a1":["A",1]}]})", {}, {}},
        {"not JSON", "<html>502</html>", {}, {}},
        {"empty result", R"({"result":[]})", {}, {}},
        {"only msg", R"({"result":[{"msg":"ok"}]})", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ReadAccounts only gets the envelope's answer, so the case whose first member is "r"
        // shows that the member's name plays no part.
        const AccountList list = ReadAccounts(qrx::ResultEnvelope::parse(QByteArray(c.body)).answer);
        EXPECT_EQ(list.ids, c.ids);
        // The expected names are UTF-8 literals, converted so they compare element by element with
        // the QString list.
        std::vector<QString> names;
        for (const char* n : c.names)
            names.push_back(QString::fromUtf8(n));
        EXPECT_EQ(list.names, names);
    }
}
