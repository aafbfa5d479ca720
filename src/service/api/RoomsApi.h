#pragma once

#include "service/api/ApiClient.h"
#include "service/model/ContentDownloadLink.h"
#include "service/model/Room.h"
#include "service/model/RoomPreview.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace org::openapitools::client::api
{

/// The rooms: the catalogue of previews, one room's description and its download link.
/// Thread contract: holds nothing but the client, so any number of threads may call it at
/// once; a call's task keeps the client alive and does not need this object.
class RoomsApi
{
public:
    explicit RoomsApi (std::shared_ptr<ApiClient> apiClient);
    virtual ~RoomsApi();

    pplx::task<std::vector<std::shared_ptr<model::RoomPreview>>> findAllRooms (utility::string_t userAgent) const;
    pplx::task<std::shared_ptr<model::Room>> getRoomById (int64_t roomId, utility::string_t userAgent) const;
    pplx::task<std::shared_ptr<model::ContentDownloadLink>> downloadRoomData (int64_t roomId, utility::string_t userAgent) const;

protected:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace org::openapitools::client::api
