// The object memo hands a value derived from one source out again, and tells sources apart by
// kind, aspect and the form they are known by.
#include <tessik/object_memo.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::object_memo {
namespace {

using Kinds = DerivationCounts;

// Object 2 holds one value of each form the tests need: a reference to object 1, a filled and an
// empty dictionary, an empty array and a reference to the stream.
pdf::Document loaded()
{
    const std::string bytes = test::file_of_objects(
        {
            {1, "[1 2 3]"},
            {2, "<< /A 1 0 R /B << /X 1 >> /E << >> /N [] /S 3 0 R >>"},
            {3, "<< /Length 2 >>\nstream\nab\nendstream"},
        },
        "<< /Size 4 >>");
    // The bytes are handed over under shared ownership, so they do not depend on the local string,
    // which ends with this function.
    auto document = pdf::load_document(std::make_shared<const std::string>(bytes), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// The value `memo` gives for `source` (and `aspect`) as TextString: the count of derivations
// once it was counted, so that a value handed out again shows which derivation made it.
std::string text_of(ObjectMemo& memo, Kinds& made, Source source, std::uint32_t aspect = 0)
{
    // The count is read inside the derivation, after the memo has raised it, so the first value
    // made is "1" and the second "2".
    const auto value = memo.derived<Derived::TextString>(
        source, [&]() -> PdfResult<std::string> { return std::to_string(made[Derived::TextString]); }, aspect);
    return value ? **value : "error";
}

TEST(ObjectMemoTest, ASourceIsKnownByItsFormKindAndAspect)
{
    // The sources below are references and views into this document, so it has to stay alive for
    // the whole test.
    const pdf::Document document = loaded();
    const pdf::Object& array = *document.find(pdf::ObjectId{1, 0});
    const pdf::Dictionary holder = *document.find(pdf::ObjectId{2, 0})->as_dictionary();
    const pdf::Object& reference = *holder.find("A");
    const pdf::Dictionary inner = *holder.find("B")->as_dictionary();
    const pdf::Dictionary empty = *holder.find("E")->as_dictionary();
    const pdf::Array no_elements = *holder.find("N")->as_array();
    const pdf::Stream stream = *document.find(pdf::ObjectId{3, 0})->as_stream();

    struct Case {
        std::string_view name;
        Source first;
        Source second;
        bool shared;
    };
    // The same array counts as three sources when given by its identifier, as the held object and
    // by its elements. Source::reached joins the first of these, because /A is 1 0 R. An empty
    // dictionary or array does not even share with itself, having no element to be known by.
    const std::vector<Case> cases = {
        {"one identifier", pdf::ObjectId{1, 0}, pdf::ObjectId{1, 0}, true},
        {"two identifiers", pdf::ObjectId{1, 0}, pdf::ObjectId{2, 0}, false},
        {"a reference, reached by its identifier", Source::reached(reference, array), pdf::ObjectId{1, 0}, true},
        {"a held value and its identifier", array, pdf::ObjectId{1, 0}, false},
        {"one held value", array, array, true},
        {"a dictionary viewed twice", inner, *holder.find("B")->as_dictionary(), true},
        {"an empty dictionary", empty, empty, false},
        {"an array by its elements", *array.as_array(), *array.as_array(), true},
        {"an array's elements and the array held", *array.as_array(), array, false},
        {"an empty array", no_elements, no_elements, false},
        {"one stream body", stream, *document.find(pdf::ObjectId{3, 0})->as_stream(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Kinds made;
        // A new memo and new counts for each row keep one row's values from answering another's.
        ObjectMemo memo(true, made);
        const std::string first = text_of(memo, made, c.first);
        const std::string second = text_of(memo, made, c.second);
        EXPECT_EQ(first == second, c.shared);
        // A shared pair reads "1" twice from one derivation, and a separate pair reads "1" and "2"
        // from two.
        EXPECT_EQ(made[Derived::TextString], c.shared ? 1U : 2U);
    }

    // Aspects and kinds of one source are values of their own.
    Kinds made;
    ObjectMemo memo(true, made);
    // Asking for aspect 1 again after aspect 2 shows that the second value did not replace the
    // first.
    EXPECT_EQ(text_of(memo, made, array, 1), "1");
    EXPECT_EQ(text_of(memo, made, array, 2), "2");
    EXPECT_EQ(text_of(memo, made, array, 1), "1");
    // Uses the array and aspect 1 again, so only the kind differs from a value already held. The
    // text count below has to stay at 2.
    const auto kid_answer = memo.derived<Derived::KidAnswer>(array, []() -> PdfResult<bool> { return true; }, 1);
    ASSERT_TRUE(kid_answer.has_value());
    EXPECT_TRUE(**kid_answer);
    EXPECT_EQ(made[Derived::TextString], 2U);
    EXPECT_EQ(made[Derived::KidAnswer], 1U);
}

TEST(ObjectMemoTest, AFailureIsNotKeptAndAMemoThatDoesNotRememberDerivesAtEveryUse)
{
    const pdf::Document document = loaded();
    const pdf::Object& array = *document.find(pdf::ObjectId{1, 0});
    Kinds made;
    ObjectMemo memo(true, made);
    const auto failing = [] { return PdfResult<bool>(std::unexpected(PdfError(error::ReferenceDepth{1}))); };
    // The same source is asked for twice, and the count of 2 shows that the failure was derived
    // anew.
    EXPECT_FALSE(memo.derived<Derived::XfaDynamic>(array, failing).has_value());
    EXPECT_FALSE(memo.derived<Derived::XfaDynamic>(array, failing).has_value());
    EXPECT_EQ(made[Derived::XfaDynamic], 2U);

    Kinds made_again;
    // With false the memo still counts its derivations but keeps no value, so the same source
    // gives "1" and then "2".
    ObjectMemo forgetting(false, made_again);
    EXPECT_EQ(text_of(forgetting, made_again, array), "1");
    EXPECT_EQ(text_of(forgetting, made_again, array), "2");
    EXPECT_EQ(made_again[Derived::TextString], 2U);
}

}  // namespace
}  // namespace tessik::object_memo
