/*
 * Sends the three room requests through constant operation rows; the two per-room rows share the
 * path parameter roomId and differ only in path.
 */
#include "service/api/RoomsApi.h"

#include "service/api/ApiOperation.h"

namespace org::openapitools::client::api
{

namespace
{

// class, operation, method, path, path parameter, body, body parameter, User-Agent argument
const ApiOperation findAllRoomsRow { _XPLATSTR ("RoomsApi"), _XPLATSTR ("findAllRooms"), _XPLATSTR ("GET"), _XPLATSTR ("/rooms"), nullptr, ApiOperation::Body::none, nullptr, true };
// Both per-room rows take roomId as the value of {roomId} and still send the caller's User-Agent.
const ApiOperation getRoomByIdRow { _XPLATSTR ("RoomsApi"), _XPLATSTR ("getRoomById"), _XPLATSTR ("GET"), _XPLATSTR ("/rooms/id/{roomId}"), _XPLATSTR ("roomId"), ApiOperation::Body::none, nullptr, true };
const ApiOperation downloadRoomDataRow { _XPLATSTR ("RoomsApi"), _XPLATSTR ("downloadRoomData"), _XPLATSTR ("GET"), _XPLATSTR ("/rooms/id/{roomId}/download"), _XPLATSTR ("roomId"), ApiOperation::Body::none, nullptr, true };

} // namespace

// Takes the caller's shared client by moving it in.
RoomsApi::RoomsApi (std::shared_ptr<ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

RoomsApi::~RoomsApi() = default;

pplx::task<std::vector<std::shared_ptr<model::RoomPreview>>> RoomsApi::findAllRooms (utility::string_t userAgent) const
{
    // With no path parameter, 0 fills the id slot; no body goes with any room request.
    return findAllRoomsRow.send<std::vector<std::shared_ptr<model::RoomPreview>>> (m_ApiClient, { userAgent, 0, nullptr });
}

pplx::task<std::shared_ptr<model::Room>> RoomsApi::getRoomById (int64_t roomId, utility::string_t userAgent) const
{
    return getRoomByIdRow.send<std::shared_ptr<model::Room>> (m_ApiClient, { userAgent, roomId, nullptr });
}

pplx::task<std::shared_ptr<model::ContentDownloadLink>> RoomsApi::downloadRoomData (int64_t roomId, utility::string_t userAgent) const
{
    // Same arguments as getRoomById; only the row, and so the path and the reply type, differ.
    return downloadRoomDataRow.send<std::shared_ptr<model::ContentDownloadLink>> (m_ApiClient, { userAgent, roomId, nullptr });
}

} // namespace org::openapitools::client::api
