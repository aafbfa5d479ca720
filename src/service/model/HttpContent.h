#pragma once

#include <cpprest/details/basic_types.h>

#include <istream>
#include <memory>
#include <ostream>

namespace org::openapitools::client::model
{

/// One part of a multipart/form-data body: its header texts and a shared data stream.
/// Thread contract: not shared; used by one thread at a time. The data stream may be
/// shared with other parts, so writing a part moves that stream's read position.
class HttpContent
{
public:
    HttpContent();
    virtual ~HttpContent();

    virtual utility::string_t getContentDisposition() const;
    virtual void setContentDisposition (const utility::string_t& contentDisposition);

    virtual utility::string_t getName() const;
    virtual void setName (const utility::string_t& name);

    virtual utility::string_t getFileName() const;
    virtual void setFileName (const utility::string_t& fileName);

    virtual utility::string_t getContentType() const;
    virtual void setContentType (const utility::string_t& contentType);

    virtual std::shared_ptr<std::istream> getData() const;
    virtual void setData (const std::shared_ptr<std::istream>& data);

    /// Copies the whole data stream, from its start, to the output. A part without a data
    /// stream writes nothing.
    virtual std::ostream& writeTo (std::ostream& stream);

protected:
    utility::string_t m_ContentDisposition;
    utility::string_t m_Name;
    utility::string_t m_FileName;
    utility::string_t m_ContentType;
    std::shared_ptr<std::istream> m_Data;
};

} // namespace org::openapitools::client::model
