/*
 * Builds a multipart/form-data body: parts are kept in the order they are added and also indexed
 * by name, and writeTo streams them between boundary delimiters. The boundary is the text of a
 * random UUID unless a caller supplies one. For each part, writeTo emits a delimiter line, a
 * Content-Disposition header with an optional name and filename, an optional Content-Type header,
 * a blank line and then the part's own data. A closing delimiter ends the body. The name index
 * holds only the last part per name, while writing goes through every part.
 */
#include "service/model/MultipartFormData.h"

#include <cpprest/asyncrt_utils.h>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace org::openapitools::client::model
{

namespace
{

utility::string_t makeRandomBoundary()
{
    // A fresh generator per call; the UUID's canonical hyphenated text, 36 characters long,
    // becomes the boundary.
    boost::uuids::random_generator generator;
    return utility::conversions::to_string_t (boost::uuids::to_string (generator()));
}

void writeText (std::ostream& stream, const utility::string_t& text)
{
    // string_t can be a wide string, so the text is converted and the stream always receives UTF-8
    // bytes.
    stream << utility::conversions::to_utf8string (text);
}

} // namespace

MultipartFormData::MultipartFormData() : m_Boundary (makeRandomBoundary()) {}

MultipartFormData::MultipartFormData (const utility::string_t& boundary) : m_Boundary (boundary) {}

MultipartFormData::~MultipartFormData() = default;

void MultipartFormData::writeTo (std::ostream& stream)
{
    const std::string boundary = utility::conversions::to_utf8string (m_Boundary);
    for (const auto& content : m_Contents)
    {
        // With boundary "abc" each part opens with "\r\n--abc\r\n", so the body begins with a CRLF
        // before the first delimiter.
        stream << "\r\n--" << boundary << "\r\n";
        stream << "Content-Disposition: ";
        writeText (stream, content->getContentDisposition());
        const utility::string_t name = content->getName();
        // An empty name or file name leaves out the whole parameter, not just its value.
        if (! name.empty())
        {
            stream << "; name=\"";
            writeText (stream, name);
            stream << "\"";
        }
        const utility::string_t fileName = content->getFileName();
        if (! fileName.empty())
        {
            stream << "; filename=\"";
            writeText (stream, fileName);
            stream << "\"";
        }
        stream << "\r\n";
        const utility::string_t contentType = content->getContentType();
        if (! contentType.empty())
        {
            stream << "Content-Type: ";
            writeText (stream, contentType);
            stream << "\r\n";
        }
        // This blank line separates the part's headers from its data.
        stream << "\r\n";
        // A part without a data stream contributes empty data.
        content->writeTo (stream);
    }
    // The closing delimiter "--abc--"; with no parts added, it is the only thing written.
    stream << "\r\n--" << boundary << "--\r\n";
}

void MultipartFormData::add (std::shared_ptr<HttpContent> content)
{
    if (! content)
        return;
    m_Contents.push_back (content);
    // A second part with the same name replaces the lookup entry, but both parts stay in
    // m_Contents and are written.
    m_ContentLookup[content->getName()] = content;
}

utility::string_t MultipartFormData::getBoundary() { return m_Boundary; }

std::shared_ptr<HttpContent> MultipartFormData::getContent (const utility::string_t& name) const
{
    const auto it = m_ContentLookup.find (name);
    // An unknown name yields nullptr rather than an error.
    return it == m_ContentLookup.end() ? nullptr : it->second;
}

bool MultipartFormData::hasContent (const utility::string_t& name) const
{
    return m_ContentLookup.find (name) != m_ContentLookup.end();
}

} // namespace org::openapitools::client::model
