// Request bodies: the JSON body, multipart parts and the multipart document.

#include "service/model/HttpContent.h"
#include "service/model/JsonBody.h"
#include "service/model/MultipartFormData.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace org::openapitools::client::model;

namespace
{

// Builds one part with every header field set and its data in a string stream. The layout test
// shows that an empty name, file name or content type is left out of the part's headers.
std::shared_ptr<HttpContent> part (const std::string& disposition,
                                   const std::string& name,
                                   const std::string& fileName,
                                   const std::string& contentType,
                                   const std::string& data)
{
    auto content = std::make_shared<HttpContent>();
    content->setContentDisposition (disposition);
    content->setName (name);
    content->setFileName (fileName);
    content->setContentType (contentType);
    content->setData (std::make_shared<std::stringstream> (data));
    return content;
}

// Serializes any body through its writeTo into a string, so tests can compare whole documents as
// bytes.
std::string written (IHttpBody& body)
{
    std::ostringstream out;
    body.writeTo (out);
    return out.str();
}

// A fixed boundary passed to the constructor lets the expected multipart documents be written out
// byte for byte. The default constructor instead makes a random boundary, as the last test checks.
const std::string kBoundary = "0f8fad5b-d9cb-469f-a165-70867728950e";

} // namespace

// The body is written compactly, with no spaces: {"a":1} is exactly 7 bytes.
TEST (JsonBody, WritesCompactUtf8Json)
{
    auto object = web::json::value::object();
    object["a"] = web::json::value::number (1);
    JsonBody body (object);
    EXPECT_EQ (written (body), "{\"a\":1}");
    EXPECT_EQ (written (body).size(), 7u);

    auto text = web::json::value::object();
    text["k"] = web::json::value::string ("Z\xc3\xbcrich \xe2\x82\xac");
    JsonBody nonAscii (text);
    EXPECT_EQ (written (nonAscii), "{\"k\":\"Z\xc3\xbcrich \xe2\x82\xac\"}");
}

// The body copies the value when it is built, so the key added to the local object afterwards
// never reaches the written text.
TEST (JsonBody, KeepsItsOwnCopyOfTheValue)
{
    auto object = web::json::value::object();
    object["a"] = web::json::value::number (1);
    JsonBody body (object);
    object["b"] = web::json::value::number (2);
    EXPECT_EQ (written (body), "{\"a\":1}");
}

// A fresh part has empty strings and no stream.
TEST (HttpContent, StartsEmptyAndStoresWhatIsSet)
{
    HttpContent content;
    EXPECT_EQ (content.getContentDisposition(), "");
    EXPECT_EQ (content.getName(), "");
    EXPECT_EQ (content.getFileName(), "");
    EXPECT_EQ (content.getContentType(), "");
    EXPECT_EQ (content.getData(), nullptr);

    // Replacing the stream drops the part's reference to the first one. A use count of 1 means
    // only this local still holds it.
    auto first = std::make_shared<std::stringstream> ("one");
    auto second = std::make_shared<std::stringstream> ("two");
    content.setData (first);
    content.setData (second);
    EXPECT_EQ (content.getData(), second);
    EXPECT_EQ (first.use_count(), 1); // the earlier stream was released
}

// The data holds a NUL and CRLF, so the std::string length constructor is needed to keep all 9
// bytes.
TEST (HttpContent, WritesTheWholeStreamFromItsStart)
{
    auto data = std::make_shared<std::stringstream> (std::string ("bin\0ary\r\n", 9));
    HttpContent content;
    content.setData (data);
    std::string consumed;
    *data >> consumed; // someone read it before
    std::ostringstream out;
    // writeTo returns the same stream it was given, so calls can be chained.
    EXPECT_EQ (&content.writeTo (out), &out);
    EXPECT_EQ (out.str(), std::string ("bin\0ary\r\n", 9));

    // Writing a second time gives the same bytes, so writing does not use up the stream.
    std::ostringstream again;
    content.writeTo (again);
    EXPECT_EQ (again.str(), out.str());
}

// The four parts cover a plain field, a typed field, a file and a nameless part. The document
// opens with CRLF before the first delimiter. Each part has its delimiter line, a
// Content-Disposition line, a Content-Type line only when one is set, a blank line, and the raw
// data. CRLF then leads into the next delimiter. The file name is written in quotes with its space
// as is, and the binary data keeps its NUL. The document ends with --boundary--CRLF.
TEST (MultipartFormData, DocumentLayoutByteForByte)
{
    MultipartFormData body (kBoundary);
    body.add (part ("form-data", "id", "", "", "42"));
    body.add (part ("form-data", "meta", "", "application/json", "{\"a\":1}"));
    body.add (part ("form-data", "file", "a b.png", "image/png", std::string ("\x89PNG\0", 5)));
    body.add (part ("form-data", "", "", "", "anonymous"));

    const std::string expected = "\r\n--" + kBoundary + "\r\n"
                                                        "Content-Disposition: form-data; name=\"id\"\r\n"
                                                        "\r\n"
                                                        "42"
                                                        "\r\n--"
        + kBoundary + "\r\n"
                      "Content-Disposition: form-data; name=\"meta\"\r\n"
                      "Content-Type: application/json\r\n"
                      "\r\n"
                      "{\"a\":1}"
                      "\r\n--"
        + kBoundary + "\r\n"
                      "Content-Disposition: form-data; name=\"file\"; filename=\"a b.png\"\r\n"
                      "Content-Type: image/png\r\n"
                      "\r\n"
        + std::string ("\x89PNG\0", 5) + "\r\n--" + kBoundary + "\r\n"
                                                                "Content-Disposition: form-data\r\n"
                                                                "\r\n"
                                                                "anonymous"
                                                                "\r\n--"
        + kBoundary + "--\r\n";
    EXPECT_EQ (written (body), expected);
}

// With no parts, the document is only the leading CRLF and the closing delimiter.
TEST (MultipartFormData, NoPartsWritesOnlyTheClosingBoundary)
{
    MultipartFormData body (kBoundary);
    EXPECT_EQ (written (body), "\r\n--" + kBoundary + "--\r\n");
}

// An empty stream and a part with no stream both give zero data bytes. The parts after them are
// still written in full.
TEST (MultipartFormData, EmptyOrMissingDataDoesNotCutTheDocument)
{
    MultipartFormData body (kBoundary);
    body.add (part ("form-data", "empty", "", "", ""));
    auto noStream = std::make_shared<HttpContent>();
    noStream->setContentDisposition ("form-data");
    noStream->setName ("nostream");
    body.add (noStream);
    body.add (part ("form-data", "last", "", "", "x"));

    const std::string expected = "\r\n--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n"
                                                        "\r\n--"
        + kBoundary + "\r\nContent-Disposition: form-data; name=\"nostream\"\r\n\r\n"
                      "\r\n--"
        + kBoundary + "\r\nContent-Disposition: form-data; name=\"last\"\r\n\r\nx"
                      "\r\n--"
        + kBoundary + "--\r\n";
    EXPECT_EQ (written (body), expected);
}

// Quotes in a name are not escaped in the header. Lookup compares names exactly, so a change of
// case does not match, and an unknown name gives nullptr.
TEST (MultipartFormData, NamesAreWrittenUnchangedAndLookedUpExactly)
{
    MultipartFormData body (kBoundary);
    body.add (part ("form-data", "say \"hi\"", "", "", "1"));
    EXPECT_NE (written (body).find ("; name=\"say \"hi\"\"\r\n"), std::string::npos);

    EXPECT_TRUE (body.hasContent ("say \"hi\""));
    EXPECT_FALSE (body.hasContent ("Say \"hi\""));
    EXPECT_FALSE (body.hasContent ("never"));
    EXPECT_EQ (body.getContent ("never"), nullptr);
}

// Duplicate names are all written, in the order they were added, but the lookup returns the one
// added last.
TEST (MultipartFormData, SecondPartOfANameWinsTheLookupButBothAreWritten)
{
    MultipartFormData body (kBoundary);
    auto first = part ("form-data", "n", "", "", "first");
    auto second = part ("form-data", "n", "", "", "second");
    body.add (first);
    body.add (second);
    body.add (nullptr); // ignored

    EXPECT_TRUE (body.hasContent ("n"));
    EXPECT_EQ (body.getContent ("n"), second);
    const std::string text = written (body);
    const auto firstAt = text.find ("first");
    const auto secondAt = text.find ("second");
    ASSERT_NE (firstAt, std::string::npos);
    ASSERT_NE (secondAt, std::string::npos);
    EXPECT_LT (firstAt, secondAt);
    // The closing delimiter "--" + boundary + "--\r\n" is the boundary plus 6 bytes. With 36
    // characters that is the last 42 bytes, so the null add left no part after it.
    EXPECT_EQ (text.rfind ("--" + kBoundary + "--"), text.size() - kBoundary.size() - 6);
}

// Each default-built body makes its own random version-4 UUID as its boundary.
TEST (MultipartFormData, EachBodyGetsANewVersion4Boundary)
{
    MultipartFormData a;
    MultipartFormData b;
    const std::regex v4 ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& boundary : { a.getBoundary(), b.getBoundary() })
    {
        SCOPED_TRACE (boundary);
        ASSERT_EQ (boundary.size(), 36u);
        // Index 14 holds the version digit and index 19 the variant digit, which must be one of 8,
        // 9, a or b.
        EXPECT_EQ (boundary[14], '4');
        EXPECT_NE (std::string ("89ab").find (boundary[19]), std::string::npos);
        EXPECT_TRUE (std::regex_match (boundary, v4));
    }
    EXPECT_NE (a.getBoundary(), b.getBoundary());
    // The generated boundary is the one written in the document.
    EXPECT_EQ (written (a), "\r\n--" + a.getBoundary() + "--\r\n");
}
