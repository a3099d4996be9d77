/*
 * Answers the sandbox's two item services from the catalogue. AnswerGateway checks a gateway call
 * in a fixed order (method, app key, timestamp, version, format, sign method, signature, then
 * method name and arguments) and returns the first error answer it meets. AnswerProxy
 * authenticates by an MD5 digest of the item number and a proxy key's secret. Both end in
 * ItemOrError, which turns a malformed or unknown item number into the platform's errors. Keys
 * ending in "99" serve only the proxy, and keys in the context's failingKeys get a call-limit
 * answer once authenticated.
 */
#include "item_services.h"

#include <algorithm>

#include "answers.h"
#include "app/clock.h"
#include "support/gbk_text.h"
#include "support/md5.h"

namespace tessaloom::sandbox {
namespace {

const std::string kItemMethod = "taobao.item.get";

// Returns the first pair with that name, so a repeated parameter uses its first value; nullptr
// when absent.
const std::string* Param(const ParamList& params, const std::string& name) {
    for (const auto& [key, value] : params)
        if (key == name) return &value;
    return nullptr;
}

// Absent and empty count alike, so "method=" is treated as a missing method.
bool IsMissing(const std::string* value) { return !value || value->empty(); }

// ASCII digits only; an empty string fails, as do signs and blanks.
bool IsDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Marks proxy keys; a key shorter than two characters is never one.
bool EndsWith99(const std::string& key) {
    return key.size() >= 2 && key.compare(key.size() - 2, 2, "99") == 0;
}

bool IsFailing(const ServiceContext& context, const std::string& key) {
    return std::find(context.failingKeys.begin(), context.failingKeys.end(), key) !=
           context.failingKeys.end();
}

// Code 7 answer, given only after the credential has been recognised.
std::string CallLimited() {
    return ErrorAnswer(7, "App Call Limited", "accesscontrol.limited-by-app-api-access-count",
                       "This ban will last for 71 more seconds");
}

// The item's answer, or the platform's answer for an item number it does not know.
std::string ItemOrError(const std::string& id, const std::set<std::string>* fields,
                        const ServiceContext& context) {
    // The format is checked before the lookup, so "12a" gets code 41 while a well-formed unknown
    // number gets 520.
    if (!IsDigits(id)) return ErrorAnswer(41, "Invalid arguments:num_iid");
    const CatalogItem* item = context.catalog.Find(id);
    if (!item)
        return ErrorAnswer(520, "Remote service error", "isv.item-get-service-error:ITEM_NOT_FOUND",
                           Gbk("该商品不存在"));
    // The gateway passes its parsed field set; the proxy passes nullptr.
    return ItemAnswer(*item, fields, context.serial);
}

// Days from 1970-01-01 in the proleptic Gregorian calendar, counted in 400-year eras whose years
// start in March. Example: 1970-03-01 gives era 4, yearOfEra 370, dayOfYear 0, dayOfEra 135139, so
// 584388 + 135139 - 719468 = 59.
long long DaysFromCivil(long long year, long long month, long long day) {
    // January and February count as the last months of the year before, so the leap day falls at
    // the end of a counted year.
    year -= month <= 2;
    // Rounds the era down for negative years, where plain division would round toward zero.
    long long era = (year >= 0 ? year : year - 399) / 400;
    long long yearOfEra = year - era * 400;
    long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Both sides of the offset go through this, so any zone of the clock cancels out in the
// difference.
long long SecondsOf(int year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

bool TimestampOffsetSeconds(const std::string& timestamp, long long& offset) {
    // "YYYY-MM-DD HH:MM:SS": every part with its leading zeros.
    static const std::string kForm = "dddd-dd-dd dd:dd:dd";
    // The length of 19 is checked first, so every substr and stoi below reads only digits.
    if (timestamp.size() != kForm.size()) return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        bool digit = timestamp[i] >= '0' && timestamp[i] <= '9';
        // A 'd' position needs a digit; every other position needs that exact separator.
        if (kForm[i] == 'd' ? !digit : timestamp[i] != kForm[i]) return false;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        return std::stoi(timestamp.substr(at, length));
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // The day is bounded only by 31, so "2026-02-31" passes and DaysFromCivil counts it as 3
    // March.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    LocalTime now = CurrentClock().Now();
    // A positive offset means the timestamp is ahead of the clock: 09:05:03 against 09:04:00 on
    // the same day gives 63.
    offset = SecondsOf(year, month, day, hour, minute, second) -
             SecondsOf(now.year, now.month, now.day, now.hour, now.minute, now.second);
    return true;
}

std::string PlatformSignature(const ParamList& params, const std::string& secret) {
    // Pairs with an empty name or value are left out, so "a=" adds nothing to the signed text.
    ParamList sorted;
    for (const auto& pair : params)
        if (pair.first != "sign" && !pair.first.empty() && !pair.second.empty())
            sorted.push_back(pair);
    // std::string compares bytes as unsigned values (char_traits<char>).
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Example: secret S with b=2 and a=1 signs "Sa1b2S".
    std::string text = secret;
    for (const auto& [name, value] : sorted) text += name + value;
    text += secret;
    // Compared byte for byte against the sign parameter, so the letter case of the hex digits must
    // match.
    return Md5HexUpper(text);
}

std::string AnswerGateway(const ParamList& params, const ServiceContext& context) {
    const std::string* method = Param(params, "method");
    if (IsMissing(method)) return ErrorAnswer(21, "Missing Method");
    const std::string* key = Param(params, "app_key");
    if (IsMissing(key)) return ErrorAnswer(28, "Missing App Key");
    const Credential* credential = nullptr;
    // Proxy keys are skipped, so a key ending in "99" gets code 29 here; if a key is listed twice,
    // the last match wins.
    for (const Credential& candidate : context.credentials)
        if (candidate.key == *key && !EndsWith99(candidate.key)) credential = &candidate;
    if (!credential) return ErrorAnswer(29, "Invalid App Key");

    const std::string* timestamp = Param(params, "timestamp");
    if (IsMissing(timestamp)) return ErrorAnswer(30, "Missing Timestamp");
    long long offset = 0;
    if (!TimestampOffsetSeconds(*timestamp, offset))
        return ErrorAnswer(31, "Invalid Timestamp", "isv.invalid-parameter:timestamp",
                           "timestamp format: yyyy-MM-dd HH:mm:ss");
    // With a tolerance of 600, offsets of 601 or -601 are refused and 600 passes.
    if (context.timestampToleranceSeconds >= 0 &&
        (offset > context.timestampToleranceSeconds || -offset > context.timestampToleranceSeconds))
        return ErrorAnswer(31, "Invalid Timestamp", "isv.invalid-parameter:timestamp",
                           "timestamp is out of the allowed range");

    const std::string* version = Param(params, "v");
    if (IsMissing(version)) return ErrorAnswer(32, "Missing Version");
    if (*version != "2.0") return ErrorAnswer(33, "Invalid Version");
    const std::string* format = Param(params, "format");
    // Format and sign method are optional: absent or empty means xml and md5.
    if (format && !format->empty() && *format != "xml")
        return ErrorAnswer(23, "Invalid Format", "isv.invalid-parameter:format",
                           "the sandbox answers in xml only");
    const std::string* signMethod = Param(params, "sign_method");
    if (signMethod && !signMethod->empty() && *signMethod != "md5")
        return ErrorAnswer(25, "Invalid signature", "isv.invalid-parameter:sign_method",
                           "the sandbox signs with md5 only");
    const std::string* sign = Param(params, "sign");
    if (IsMissing(sign)) return ErrorAnswer(24, "Missing Signature");
    // The signature is checked before the method name, so an unknown method with a bad signature
    // gets 25, not 22.
    if (*sign != PlatformSignature(params, credential->secret))
        return ErrorAnswer(25, "Invalid signature");

    if (*method != kItemMethod) return ErrorAnswer(22, "Invalid Method");
    // The call limit comes after authentication and the method check but before the arguments are
    // examined.
    if (IsFailing(context, credential->key)) return CallLimited();
    const std::string* fields = Param(params, "fields");
    if (IsMissing(fields)) return ErrorAnswer(40, "Missing required arguments:fields");
    const std::string* id = Param(params, "num_iid");
    if (IsMissing(id)) return ErrorAnswer(40, "Missing required arguments:num_iid");
    std::set<std::string> names = ParseFieldList(*fields);
    return ItemOrError(*id, &names, context);
}

// The proxy checks no timestamp or version; _id and m are all it reads.
std::string AnswerProxy(const ParamList& params, const ServiceContext& context) {
    const std::string* id = Param(params, "_id");
    const std::string* digest = Param(params, "m");
    if (IsMissing(id) || IsMissing(digest))
        return ErrorAnswer(40, "Missing required arguments:_id,m");
    const Credential* credential = nullptr;
    for (const Credential& candidate : context.credentials)
        if (EndsWith99(candidate.key) && Md5Hex(*id + candidate.secret) == *digest)
            credential = &candidate;
    if (!credential) return ErrorAnswer(25, "Invalid signature");
    if (IsFailing(context, credential->key)) return CallLimited();
    return ItemOrError(*id, nullptr, context);
}

}  // namespace tessaloom::sandbox
