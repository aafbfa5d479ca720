// Arrays, arrays of arrays and nested models through the model base.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"

#include "service/model/Category.h"
#include "service/model/ModelBase.h"
#include "service/model/Tag.h"
#include "service/model/UserLoginStatus.h"

#include <cmath>
#include <sstream>

using namespace org::openapitools::client::model;
using model_test::fixture;
using model_test::parse;
using model_test::partText;
using web::json::value;

namespace
{

// Builds a part named "p" whose stream holds the given bytes exactly as passed, so a reader sees
// that raw text; used below to feed text that is not JSON into fromHttpContent.
std::shared_ptr<HttpContent> textPart (const std::string& bytes)
{
    auto part = std::make_shared<HttpContent>();
    part->setName ("p");
    part->setData (std::make_shared<std::stringstream> (bytes));
    return part;
}

} // namespace

TEST (ArrayFromJson, ScalarElementsFollowTheScalarRules)
{
    std::vector<int32_t> ints;
    // Each element is converted on its own and keeps its slot: 2.5, "3" and null become 0 and
    // fail, while 4294967297 (2^32 + 1) is accepted and keeps only its low 32 bits, giving 1. One
    // failing element is enough to make the whole call return false.
    EXPECT_FALSE (ModelBase::fromJson (parse ("[1, 2.5, \"3\", null, 4294967297]"), ints));
    EXPECT_EQ (ints, (std::vector<int32_t> { 1, 0, 0, 0, 1 }));

    std::vector<double> doubles;
    EXPECT_TRUE (ModelBase::fromJson (parse ("[1, 2.5]"), doubles));
    EXPECT_EQ (doubles, (std::vector<double> { 1.0, 2.5 }));
    doubles.clear();
    // A non-number element in a double array fails and is stored as NaN, so the size is asserted
    // before that slot is read.
    EXPECT_FALSE (ModelBase::fromJson (parse ("[\"x\"]"), doubles));
    ASSERT_EQ (doubles.size(), 1u);
    EXPECT_TRUE (std::isnan (doubles[0]));

    std::vector<utility::string_t> texts;
    // A number or null in a string array becomes an empty string in its slot and makes the call
    // fail.
    EXPECT_FALSE (ModelBase::fromJson (parse ("[\"a\", 5, null]"), texts));
    EXPECT_EQ (texts, (std::vector<utility::string_t> { "a", "", "" }));

    std::vector<int32_t> none;
    // An empty array succeeds and adds nothing.
    EXPECT_TRUE (ModelBase::fromJson (parse ("[]"), none));
    EXPECT_TRUE (none.empty());
}

TEST (ArrayFromJson, ArraysOfArrays)
{
    std::vector<std::vector<int32_t>> angles;
    // An inner value that is not an array fails but still leaves an empty inner vector in its
    // place, so the outer length stays 2.
    EXPECT_FALSE (ModelBase::fromJson (parse ("[[1,2],5]"), angles));
    EXPECT_EQ (angles, (std::vector<std::vector<int32_t>> { { 1, 2 }, {} }));

    angles.clear();
    EXPECT_TRUE (ModelBase::fromJson (parse ("[[10,20],[],[30]]"), angles));
    EXPECT_EQ (angles, (std::vector<std::vector<int32_t>> { { 10, 20 }, {}, { 30 } }));
    // Writing mirrors the input exactly, keeping the empty inner array and adding no spaces.
    EXPECT_EQ (ModelBase::toJson (angles).serialize(), "[[10,20],[],[30]]");

    std::vector<std::vector<double>> geometry;
    EXPECT_TRUE (ModelBase::fromJson (parse ("[[1,0.5]]"), geometry));
    EXPECT_EQ (geometry, (std::vector<std::vector<double>> { { 1.0, 0.5 } }));
}

TEST (ArrayFromJson, NotAnArrayFailsAndLeavesTheVector)
{
    // An object, a number, a string that only looks like an array, and null are each rejected
    // before any element is touched, for scalar and model element types alike.
    for (const char* json : { "{}", "7", "\"[1]\"", "null" })
    {
        SCOPED_TRACE (json);
        // Pre-filled with 9 so the test can show that a rejected value leaves existing content
        // alone.
        std::vector<int32_t> ints { 9 };
        EXPECT_FALSE (ModelBase::fromJson (parse (json), ints));
        EXPECT_EQ (ints, (std::vector<int32_t> { 9 }));
        std::vector<std::shared_ptr<Category>> categories;
        EXPECT_FALSE (ModelBase::fromJson (parse (json), categories));
        EXPECT_TRUE (categories.empty());
    }
}

TEST (ArrayFromJson, ElementsAreAppended)
{
    // fromJson does not clear the target; new elements go after what is already there, so 9 stays
    // first.
    std::vector<int32_t> ints { 9 };
    EXPECT_TRUE (ModelBase::fromJson (parse ("[1]"), ints));
    EXPECT_EQ (ints, (std::vector<int32_t> { 9, 1 }));
}

TEST (ArrayFromJson, ModelElementsAreNewObjectsAlsoForNullAndNonObjects)
{
    std::vector<std::shared_ptr<Category>> categories;
    // null, objects and non-objects each yield a fresh non-null Category, and unknown keys are
    // ignored. None of these count as failures, so the call returns true.
    EXPECT_TRUE (ModelBase::fromJson (parse ("[null, {\"id\":4}, 7, {\"cid\":2}]"), categories));
    ASSERT_EQ (categories.size(), 4u);
    for (const auto& c : categories)
        ASSERT_NE (c, nullptr);
    EXPECT_EQ (categories[0]->toJson().serialize(), "{}");
    EXPECT_EQ (categories[1]->toJson().serialize(), "{\"id\":4}");
    EXPECT_EQ (categories[2]->toJson().serialize(), "{}");
    EXPECT_EQ (categories[3]->getCid(), 2);

    // A failing element keeps its place and fails the array.
    std::vector<std::shared_ptr<Tag>> tags;
    EXPECT_FALSE (ModelBase::fromJson (parse ("[{\"id\":\"x\",\"name\":\"Live\"}]"), tags));
    ASSERT_EQ (tags.size(), 1u);
    // The bad id reads as 0 while the name still lands, so a failing model element stays in the
    // array partly filled.
    EXPECT_EQ (tags[0]->toJson().serialize(), "{\"id\":0,\"name\":\"Live\"}");
}

TEST (ArrayToJson, ElementsInOrderNullPointersAsNull)
{
    auto category = std::make_shared<Category>();
    category->setCid (2);
    const std::vector<std::shared_ptr<Category>> categories { category, nullptr };
    // A null pointer element is written as JSON null in its position rather than dropped.
    EXPECT_EQ (ModelBase::toJson (categories).serialize(), "[{\"cid\":2},null]");
    EXPECT_EQ (ModelBase::toJson (std::vector<std::shared_ptr<Category>> {}).serialize(), "[]");
    EXPECT_EQ (ModelBase::toJson (std::vector<utility::string_t> { "a", "b" }).serialize(), "[\"a\",\"b\"]");
    // A double with no fraction is written without a decimal point, so 2 rather than 2.0.
    EXPECT_EQ (ModelBase::toJson (std::vector<double> { 0.5, 2 }).serialize(), "[0.5,2]");
    EXPECT_EQ (ModelBase::toJson (std::vector<std::vector<double>> { { 1.5 }, {} }).serialize(), "[[1.5],[]]");
}

TEST (ArrayParts, WrittenAsJsonTextNeverReadBack)
{
    // Passing an empty content type leaves the part's content type empty, and the disposition is
    // set to "form-data".
    const auto part = ModelBase::toHttpContent ("p.list", std::vector<int32_t> { 1, -2 }, "");
    EXPECT_EQ (part->getName(), "p.list");
    EXPECT_EQ (part->getContentDisposition(), "form-data");
    EXPECT_EQ (part->getContentType(), "");
    EXPECT_EQ (partText (part), "[1,-2]");
    EXPECT_EQ (partText (ModelBase::toHttpContent ("e", std::vector<utility::string_t> {})), "[]");

    std::vector<int32_t> ints { 9 };
    // Reading an array part reports success yet appends nothing, so only the pre-filled 9 remains.
    // Array values survive only the write direction.
    EXPECT_TRUE (ModelBase::fromHttpContent (part, ints));
    EXPECT_EQ (ints, (std::vector<int32_t> { 9 }));
}

TEST (ModelPointerFromJson, NullPointerGetsANewObject)
{
    std::shared_ptr<Category> category;
    // A null target pointer is allocated before it is filled, and the extra "other" key is
    // ignored.
    EXPECT_TRUE (ModelBase::fromJson (parse ("{\"cid\":3,\"other\":1}"), category));
    ASSERT_NE (category, nullptr);
    EXPECT_EQ (category->getCid(), 3);

    // A value that is not an object names none of the keys: a new, empty object and success.
    std::shared_ptr<Category> fromNumber;
    EXPECT_TRUE (ModelBase::fromJson (parse ("5"), fromNumber));
    ASSERT_NE (fromNumber, nullptr);
    EXPECT_EQ (fromNumber->toJson().serialize(), "{}");
}

TEST (ModelPointerFromJson, ExistingObjectIsUpdatedInPlace)
{
    auto category = std::make_shared<Category>();
    category->setName ("Studios");
    category->setCid (1);
    auto held = category;
    // When the pointer already holds an object, that same object is updated. cid becomes 4, and
    // the name, which is absent from the input, is kept.
    EXPECT_TRUE (ModelBase::fromJson (parse ("{\"cid\":4}"), category));
    EXPECT_EQ (category, held);
    EXPECT_EQ (category->toJson().serialize(), "{\"cid\":4,\"name\":\"Studios\"}");
}

TEST (ModelPointerToJson, NullIsJsonNull)
{
    // A null model pointer becomes JSON null, not an empty object.
    EXPECT_TRUE (ModelBase::toJson (std::shared_ptr<Category>()).is_null());
    auto tag = std::make_shared<Tag>();
    tag->setName ("Live");
    EXPECT_EQ (ModelBase::toJson (tag).serialize(), "{\"name\":\"Live\"}");
}

TEST (ModelPointerParts, WriteAndReadBack)
{
    auto category = std::make_shared<Category>();
    category->setId (7);
    category->setName ("Other");
    category->setCid (8);
    const auto part = ModelBase::toHttpContent ("category", category, "application/json");
    EXPECT_EQ (part->getName(), "category");
    EXPECT_EQ (part->getContentDisposition(), "form-data");
    EXPECT_EQ (part->getContentType(), "application/json");
    // The part body is the model's JSON text with its keys in ascending order.
    EXPECT_EQ (partText (part), "{\"cid\":8,\"id\":7,\"name\":\"Other\"}");

    std::shared_ptr<Category> read;
    // Reading into a null pointer allocates a new object rather than reusing the writer's, which
    // is why the pointers differ.
    EXPECT_TRUE (ModelBase::fromHttpContent (part, read));
    ASSERT_NE (read, nullptr);
    EXPECT_NE (read, category);
    EXPECT_EQ (read->toJson().serialize(), "{\"cid\":8,\"id\":7,\"name\":\"Other\"}");
}

TEST (ModelPointerParts, NullModelGivesAnEmptyPart)
{
    // With a null model, no name, disposition, type or data is set. The returned part is still
    // non-null, so callers must look at getData rather than at the pointer.
    const auto part = ModelBase::toHttpContent ("category", std::shared_ptr<Category>(), "application/json");
    ASSERT_NE (part, nullptr);
    EXPECT_EQ (part->getName(), "");
    EXPECT_EQ (part->getContentDisposition(), "");
    EXPECT_EQ (part->getContentType(), "");
    EXPECT_EQ (part->getData(), nullptr);
}

TEST (ModelPointerParts, ReadingFailures)
{
    std::shared_ptr<Category> category;
    // A null part returns false and leaves the target pointer null.
    EXPECT_FALSE (ModelBase::fromHttpContent (nullptr, category));
    EXPECT_EQ (category, nullptr);

    // Text that is not JSON lets the JSON library's exception escape instead of returning false.
    EXPECT_THROW (ModelBase::fromHttpContent (textPart ("not json"), category), web::json::json_exception);

    // A part without a data stream reads as failure instead of dereferencing nothing.
    std::shared_ptr<Category> fromEmptyPart;
    EXPECT_FALSE (ModelBase::fromHttpContent (std::make_shared<HttpContent>(), fromEmptyPart));
}

TEST (ModelMultipart, PrefixRule)
{
    const struct
    {
        const char* prefix;
        const char* name;
    } cases[] = { { "body", "body.status" }, { "body.", "body.status" }, { "", "status" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.prefix);
        UserLoginStatus model;
        model.setStatus (1);
        auto body = std::make_shared<MultipartFormData> ("b");
        model.toMultipart (body, c.prefix);
        ASSERT_TRUE (body->hasContent (c.name));
        // The int32 status is stored as the plain text "1".
        EXPECT_EQ (partText (body->getContent (c.name)), "1");

        UserLoginStatus read;
        // Reading back with the same prefix finds the part and restores status 1.
        EXPECT_TRUE (read.fromMultipart (body, c.prefix));
        EXPECT_EQ (read.getStatus(), 1);
    }
}
