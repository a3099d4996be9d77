/*
 * Fetches one marketplace item's full record. ItemInfoExchange chooses the route from the
 * credential's key: a key ending in "99" posts a digest-signed form to the item-info proxy, and
 * any other key issues a signed gateway "taobao.item.get" call. Both answers are capped at
 * kItemAnswerCap. FetchItemInfo wraps the exchange and keeps only the body.
 */
#include "itemservice/item_info.h"

#include "app/endpoints.h"
#include "itemservice/gateway_request.h"
#include "support/md5.h"
#include "web/web_client.h"

namespace tessaloom {

const std::string kItemFieldList =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,"
    "input_str,input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,"
    "approve_status,has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,"
    "modified,delist_time,postage_id,location,freight_payer,post_fee,express_fee,ems_fee,"
    "has_warranty,item_weight,item_size,features,food_security,wireless_desc ";

bool UsesItemProxy(std::string_view appKey) {
    // For example, "12399" checks "99" and is true; the key "99" is compared whole and is also
    // true; "9" is compared whole and is false.
    std::string_view tail = appKey.size() > 2 ? appKey.substr(appKey.size() - 2) : appKey;
    return tail == "99";
}

std::string ItemProxyBody(std::string_view itemNumber, const Credential& credential) {
    std::string digest = Md5Hex(std::string(itemNumber) + credential.secret);
    return "_id=" + EncodeQueryComponent(itemNumber) + "&m=" + digest;
}

std::string FetchItemInfo(std::string_view itemNumber, const Credential& credential) {
    WebResult result = ItemInfoExchange(itemNumber, credential);
    // An answer cut short still returns the part of the body that arrived; every other fault gives
    // empty bytes.
    if (result.fault != WebFault::None && result.fault != WebFault::CutShort) return {};
    return std::move(result.body);
}

WebResult ItemInfoExchange(std::string_view itemNumber, const Credential& credential,
                           AnswerRoom* room) {
    WebRequest request;
    request.maxBodyBytes = kItemAnswerCap;
    request.room = room;
    if (UsesItemProxy(credential.key)) {
        request.url = EndpointAddress(CurrentEndpoints().proxyHost) + "/item_get";
        request.method = "POST";
        request.postData = ItemProxyBody(itemNumber, credential);
    } else {
        GatewayRequest call;
        call.appKey = credential.key;
        call.appSecret = credential.secret;
        call.method = "taobao.item.get";
        call.format = "xml";
        call.signMethod = "md5";
        // The field list goes in exactly as defined, so its duplicates and trailing blank are
        // signed and sent as they are.
        call.appParams = {{"fields", kItemFieldList}, {"num_iid", std::string(itemNumber)}};
        // An empty key or secret gives no address, and the fetch fails at once.
        request.url = BuildGatewayAddress(call);
    }
    return WebClient::Exchange(request);
}

}  // namespace tessaloom
