#include "package/pictures.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/text_helpers.h"
#include "app/time_text.h"
#include "package/failure_cause.h"
#include "package/log_lines.h"
#include "package/picture_fetch.h"
#include "platform/platform.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "support/md5.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

// Main pictures are tried again after a passing fault; the others (description, background
// and property pictures) are optional: one try, with a shorter time-out.
enum class PictureKind { Main, Optional };

DownloadRequest PictureRequest(RunContext& run, const std::string& url, PictureKind kind) {
    const RetryPacing& pacing = run.Services().pacing;
    DownloadRequest request;
    request.url = url;
    request.maxBodyBytes = kPictureCap;
    request.policy = &run.PictureLedger();
    if (kind == PictureKind::Main) {
        request.tries = RetryPacing::kTries;
        request.retryPauses.assign(std::begin(pacing.pauses), std::end(pacing.pauses));
    } else {
        request.timeoutSeconds = std::max(
            1, std::min(pacing.optionalPictureSeconds, WebClient::DefaultTimeoutSeconds()));
    }
    return request;
}

// One fetch of the item's: the answer the worker's prefetch holds for it (waited for), or one
// of its own; through the run's pool when it has one (which makes the request's tries itself),
// else one try on this thread. A wait longer than the pacing's notice is logged once.
DownloadResult PictureAnswer(WorkerState& worker, RunContext& run, const DownloadRequest& request) {
    const RetryPacing& pacing = run.Services().pacing;
    SlowRequests::Watch watch(run.SlowWatch(), pacing.slowNotice,
                              LineRequestSlow(worker.thread, worker.row, run.Job().ItemTotal(),
                                              pacing.slowNotice, request.url));
    return worker.pictures.Fetch(request, run.Services().fetchPicture);
}

// The first bytes of one plain download, after the checkpoint, whatever its answer (empty when
// it was refused): enough to tell a picture and its type; nullopt on stop.
std::optional<std::string> Download(WorkerState& worker, RunContext& run, const std::string& url) {
    constexpr std::size_t kTypeBytes = 32;
    if (run.Job().CheckPoint() == Flow::Stop) return std::nullopt;
    DownloadResult result =
        PictureAnswer(worker, run, PictureRequest(run, url, PictureKind::Optional));
    if (result.cancelled) return std::nullopt;
    return result.web.body.substr(0, kTypeBytes);
}

// A picture download with its tries: every fetch after a checkpoint, each retry logged. No
// address is asked again once the run's ledger refuses it.
PictureDownload FetchPicture(WorkerState& worker, RunContext& run, const std::string& url,
                             PictureKind kind) {
    static const std::string kPicture = Gbk("图片 ");
    DownloadRequest request = PictureRequest(run, url, kind);
    const int tries = request.tries;
    // Without a pool each try is a fetch of its own.
    if (run.PicturePool() == nullptr) request.tries = 1;
    bool stopped = false;
    PictureDownload download = DownloadPicture(
        [&]() {
            if (run.Job().CheckPoint() == Flow::Stop) {
                stopped = true;
                DownloadResult none;
                none.cancelled = true;
                return none;
            }
            return PictureAnswer(worker, run, request);
        },
        tries, run.Services().pacing, [&]() { return run.PictureLedger().Refusal(url).empty(); },
        [&](const std::string& cause, std::chrono::milliseconds pause, int nextTry) {
            if (!stopped) {
                run.Log(LineRetrying(worker.thread, worker.row, kPicture + cause, pause, nextTry));
            }
        },
        [&](std::chrono::milliseconds pause) {
            return !stopped && run.Job().Rest(pause) == Flow::Go &&
                   run.Job().CheckPoint() == Flow::Go;
        });
    download.stopped = download.stopped || stopped;
    return download;
}

// Writes a picture; a write that fails fails the item with its reason.
bool WriteOrFail(WorkerState& worker, RunContext& run, const std::string& path,
                 std::string_view bytes) {
    const std::string reason = run.Services().writePicture(path, bytes);
    if (reason.empty()) return true;
    if (worker.failure.empty()) worker.failure = PictureWriteCause(path, reason);
    return false;
}

// Whether the ASCII word occurs, ASCII letters compared without regard to case. (No
// character of the GBK set folds to an ASCII letter, so this is exact for the pattern.)
bool HoldsIgnoringCase(std::string_view text, std::string_view word) {
    const auto at =
        std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
        });
    return at != text.end();
}

// A description picture's address as the description writes it: the prefix ("http://",
// "https://" in any letter case, or "//") and the address part behind it.
struct PictureAddress {
    std::string prefix;
    std::string part;
    std::string scheme;  // what is requested: "http://" or "https://"
};

// The prefix is read off the whole match: the first place where the address part stands
// between a quote and a quote with nothing but "//", "http://" or "https://" (any letter case)
// in front of it, as the pattern matched it.
PictureAddress ReadPictureAddress(const RegexMatcher& matcher, int i,
                                  const std::string& pageScheme) {
    PictureAddress address;
    address.part = matcher.GetSubMatch(i, 1);
    address.prefix = "http://";
    const std::string whole = matcher.GetMatchText(i);
    const std::string quoted = "//" + address.part + "\"";
    for (std::size_t at = whole.find(quoted); at != std::string::npos;
         at = whole.find(quoted, at + 1)) {
        const std::size_t quote = whole.rfind('"', at);
        if (quote == std::string::npos) continue;
        const std::string before =
            AsciiLower(std::string_view(whole).substr(quote + 1, at - quote - 1));
        if (before.empty() || before == "http:" || before == "https:") {
            address.prefix = whole.substr(quote + 1, at + 2 - quote - 1);
            break;
        }
    }
    const std::string lower = AsciiLower(address.prefix);
    address.scheme = lower == "//" ? pageScheme : lower;
    return address;
}

std::string RequestableAddress(const PictureAddress& address) {
    return address.scheme + ReplaceAll(address.part, "amp;", "");
}

// The address of the copy that is saved: Chinese characters percent-encoded as GBK bytes
// ("amp;" is kept then), else the requestable address.
std::string EncodedAddress(WorkerState& worker, const PictureAddress& address) {
    RegexMatcher& matcher = worker.characterMatcher;
    const int count = matcher.Execute(address.part);
    if (count <= 0) return RequestableAddress(address);
    std::string encoded = address.part;
    for (int i = 1; i <= count; ++i) {
        const std::string character = matcher.GetSubMatch(i, 1);
        encoded = ReplaceAll(encoded, character, PercentEncodeAll(character));
    }
    return address.scheme + encoded;
}

PictureDownload EncodedDownload(WorkerState& worker, RunContext& run,
                                const PictureAddress& address) {
    return FetchPicture(worker, run, EncodedAddress(worker, address), PictureKind::Optional);
}

// Where one description picture goes, on disk and in the description.
struct DescriptionFile {
    std::string path;          // UTF-8
    std::string localAddress;  // GBK text: "file://" and the absolute path
};

class DescriptionPass {
public:
    DescriptionPass(WorkerState& worker, RunContext& run, int pass, int count,
                    PictureFailurePolicy policy, std::string folder)
        : worker_(worker),
          run_(run),
          pass_(pass),
          count_(count),
          policy_(policy),
          folder_(std::move(folder)) {}

    Flow AllPictures(int i, const PictureAddress& part) {
        run_.Log(LineDescriptionPictureStart(worker_.thread, worker_.row, Total(), i, count_));
        std::optional<DescriptionFile> file = NameFile(part);
        if (!file) return Flow::Stop;
        PictureDownload body = EncodedDownload(worker_, run_, part);
        if (body.stopped) return Flow::Stop;
        if (body.picture) {
            Keep(part, *file, body.bytes);
            return Flow::Go;
        }
        return FollowPolicy(i, part, *file, body.cause,
                            [this, &part] { return EncodedDownload(worker_, run_, part); });
    }

    // A picture outside the picture space stays remote; one inside it is made local. One that
    // cannot be had follows the failure policy, so the description never points at a file
    // that is not there.
    Flow TaobaoOnly(int i, const PictureAddress& part) {
        if (!ContainsText(part.part, "taobao")) {
            run_.Log(
                LineDescriptionPictureNotInSpace(worker_.thread, worker_.row, Total(), i, count_));
            return Flow::Go;
        }
        run_.Log(LineDescriptionPictureStart(worker_.thread, worker_.row, Total(), i, count_));
        std::optional<DescriptionFile> file = NameFile(part);
        if (!file) return Flow::Stop;
        auto download = [this, &part] {
            return FetchPicture(worker_, run_, RequestableAddress(part), PictureKind::Optional);
        };
        PictureDownload body = download();
        if (body.stopped) return Flow::Stop;
        if (body.picture) {
            Keep(part, *file, body.bytes);
            return Flow::Go;
        }
        return FollowPolicy(i, part, *file, body.cause, download);
    }

private:
    int Total() const { return run_.Job().ItemTotal(); }

    // The file name from the address digest and the type of a first download (when that
    // one is no picture, the type of the copy that is saved decides).
    std::optional<DescriptionFile> NameFile(const PictureAddress& part) {
        std::optional<std::string> body = Download(worker_, run_, RequestableAddress(part));
        if (!body) return std::nullopt;
        firstWasPicture_ = HasPictureSignature(*body);
        const std::string name = Md5Short(part.part) + "." + SniffPictureExtension(*body);
        DescriptionFile file;
        file.path = folder_ + "/" + name;
        file.localAddress = Utf8ToGbk(platform::FileAddress(folder_ + "/" + name));
        return file;
    }

    // The address as the description writes it, prefix and all.
    void ReplaceAddress(const PictureAddress& part, const std::string& with) {
        ReplaceAllInPlace(worker_.record.desc, part.prefix + part.part, with, true);
    }
    void Keep(const PictureAddress& part, DescriptionFile file, const std::string& body) {
        if (!firstWasPicture_) {
            const std::string name = Md5Short(part.part) + "." + SniffPictureExtension(body);
            file.path = folder_ + "/" + name;
            file.localAddress = Utf8ToGbk(platform::FileAddress(folder_ + "/" + name));
        }
        if (!WriteOrFail(worker_, run_, file.path, body)) return;
        ReplaceAddress(part, file.localAddress);
    }
    void Remove(const PictureAddress& part) { ReplaceAddress(part, ""); }

    // A description picture that could not be had: kept remote, removed, or asked for once
    // more and removed when that fails too, as the settings say.
    template <typename Download>
    Flow FollowPolicy(int i, const PictureAddress& part, const DescriptionFile& file,
                      const std::string& cause, Download download) {
        run_.Log(
            LineDescriptionPictureFailed(worker_.thread, worker_.row, Total(), i, count_, cause));
        if (policy_ == PictureFailurePolicy::Delete) {
            Remove(part);
            run_.Log(LineDescriptionPictureEmptyDeleted(worker_.thread, worker_.row, Total(), i,
                                                        count_));
        } else if (policy_ == PictureFailurePolicy::RetryThenDelete) {
            run_.Log(LineDescriptionPictureEmptyRetrying(worker_.thread, worker_.row, Total(), i,
                                                         count_));
            PictureDownload body = download();
            if (body.stopped) return Flow::Stop;
            if (body.picture) {
                Keep(part, file, body.bytes);
            } else {
                Remove(part);
                if (pass_ == 2)
                    run_.Log(LineDescriptionPictureRetryFailedDeleted(worker_.thread, worker_.row,
                                                                      Total(), i, count_));
            }
        }
        return Flow::Go;
    }

    WorkerState& worker_;
    RunContext& run_;
    const int pass_;
    const int count_;
    const PictureFailurePolicy policy_;
    const std::string folder_;
    bool firstWasPicture_ = true;
};

Flow RunDescriptionPass(WorkerState& worker, RunContext& run, int pass, bool taobaoOnly,
                        PictureFailurePolicy policy) {
    if (!worker.failure.empty()) return Flow::Go;  // a failed item keeps no picture
    RegexMatcher& matcher = pass == 1 ? worker.pictureTagMatcher : worker.backgroundMatcher;
    // Most descriptions have no background picture; the pattern cannot match without its
    // literal start, so the (costly) match over the whole description is skipped then.
    if (pass == 2 && !HoldsIgnoringCase(worker.record.desc, "background=")) return Flow::Go;
    // The first pass's matches may have been made already, for the prefetch.
    const int count = pass == 1 && worker.pictureTagsMatched ? worker.pictureTagCount
                                                             : matcher.Execute(worker.record.desc);
    worker.pictureTagsMatched = false;
    if (count <= 0) return Flow::Go;
    const std::string folder =
        run.PictureFolder() + "/" + GbkToUtf8(DescriptionFolderName(worker.record.title));
    MakeFolders(folder);
    DescriptionPass handler(worker, run, pass, count, policy, folder);
    for (int i = 1; i <= count && worker.failure.empty(); ++i) {
        const PictureAddress part = ReadPictureAddress(matcher, i, worker.itemPageScheme);
        const Flow flow = taobaoOnly ? handler.TaobaoOnly(i, part) : handler.AllPictures(i, part);
        if (flow == Flow::Stop) return Flow::Stop;
    }
    return Flow::Go;
}

// The addresses of the description passes, in the order they ask for them: two downloads of
// each picture they make local (one for the file type, one for the copy saved). The second
// pass reads the description the first one left, which differs only where both name the same
// address: its addresses found here are at most those it asks for and some of the first's.
void AddDescriptionAddresses(WorkerState& worker, RunContext& run, std::vector<std::string>& urls) {
    const ProgramOptions program = run.Settings().Program();
    if (program.pictureMode == PictureMode::None) return;
    auto add = [&](RegexMatcher& matcher, int count, bool taobaoOnly) {
        for (int i = 1; i <= count; ++i) {
            const PictureAddress part = ReadPictureAddress(matcher, i, worker.itemPageScheme);
            if (taobaoOnly) {
                if (!ContainsText(part.part, "taobao")) continue;
                urls.push_back(RequestableAddress(part));
                urls.push_back(RequestableAddress(part));
            } else {
                urls.push_back(RequestableAddress(part));
                urls.push_back(EncodedAddress(worker, part));
            }
        }
    };
    RegexMatcher& tags = worker.pictureTagMatcher;
    const int count = tags.Execute(worker.record.desc);
    worker.pictureTagsMatched = true;
    worker.pictureTagCount = count;
    add(tags, count, program.pictureMode == PictureMode::PictureSpaceOnly);
    if (!HoldsIgnoringCase(worker.record.desc, "background=")) return;
    RegexMatcher& backgrounds = worker.backgroundMatcher;
    add(backgrounds, backgrounds.Execute(worker.record.desc),
        run.Settings().Page().taobaoSpaceOnly.checked);
}

std::string TbiPath(const RunContext& run, const std::string& name) {
    return run.PictureFolder() + "/" + name + ".tbi";
}

}  // namespace

std::string SniffPictureExtension(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < bytes.size() && i < 10; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    auto prefix = [&hex](std::size_t length) { return std::string_view(hex).substr(0, length); };
    if (prefix(4) == "FFD8") return "jpg";
    if (prefix(10) == "0000020000" || prefix(10) == "0000100000") return "tga";
    if (prefix(12) == "474946383961" || prefix(12) == "474946383761") return "gif";
    if (prefix(8) == "89504E47") return "png";
    if (prefix(4) == "424D") return "bmp";
    if (prefix(2) == "0A") return "pcx";
    if (prefix(4) == "4D4D" || prefix(4) == "4949") return "tiff";
    if (prefix(16) == "0000010001002020" || prefix(14) == "00001001002020") return "ico";
    if (prefix(16) == "0000020001002020") return "cur";
    if (prefix(8) == "464F524D") return "iff";
    if (prefix(8) == "52494646") return "ani";
    return std::string(prefix(10)) + ".JPG";
}

std::string DescriptionFolderName(std::string_view cleanedTitle) {
    std::string name(cleanedTitle);
    for (std::string_view removed : {"/", "\\", ".", "%", " ", ":"}) {
        name = ReplaceAll(name, removed, "");
    }
    // A long title must not make the folder's path too long for its pictures to be written.
    name.resize(CutOnCharacter(name, kDescriptionFolderNameLimit).size());
    return name;
}

Flow DescriptionPictures(WorkerState& worker, RunContext& run) {
    const ProgramOptions program = run.Settings().Program();
    if (program.pictureMode == PictureMode::None) return Flow::Go;
    const PictureFailurePolicy policy = program.pictureFailurePolicy;
    const bool spaceOnly = program.pictureMode == PictureMode::PictureSpaceOnly;
    if (RunDescriptionPass(worker, run, 1, spaceOnly, policy) == Flow::Stop) {
        return Flow::Stop;
    }
    const bool taobaoOnly = run.Settings().Page().taobaoSpaceOnly.checked;
    return RunDescriptionPass(worker, run, 2, taobaoOnly, policy);
}

void PrefetchPictures(WorkerState& worker, RunContext& run) {
    worker.pictureTagsMatched = false;
    if (run.PicturePool() == nullptr || !worker.failure.empty()) return;
    std::vector<std::string> urls;
    AddDescriptionAddresses(worker, run, urls);
    std::vector<DownloadRequest> requests;
    requests.reserve(urls.size());
    for (const std::string& url : urls) {
        requests.push_back(PictureRequest(run, url, PictureKind::Optional));
    }
    static const std::pair<std::string, PictureKind> kLists[] = {
        {"item_get_response/item/item_imgs", PictureKind::Main},
        {"item_get_response/item/prop_imgs", PictureKind::Optional}};
    for (const auto& [path, kind] : kLists) {
        const int count = worker.document.GetChildCount(path);
        for (int i = 1; i <= count; ++i) {
            requests.push_back(PictureRequest(
                run, worker.document.GetText(path + "/@" + std::to_string(i) + "/url"), kind));
        }
    }
    worker.pictures.Begin(std::move(requests));
}

Flow MainPictures(WorkerState& worker, RunContext& run) {
    static const std::string list = "item_get_response/item/item_imgs";
    const int total = run.Job().ItemTotal();
    worker.pictureField.clear();
    run.Log(LineMainPicturesStart(worker.row, total));
    const int count = worker.document.GetChildCount(list);
    int kept = 0;  // a missing picture leaves no gap: the next one takes its place
    for (int i = 1; i <= count && worker.failure.empty(); ++i) {
        run.Log(LineMainPictureDownloading(i, count));
        const std::string url = worker.document.GetText(list + "/@" + std::to_string(i) + "/url");
        PictureDownload body = FetchPicture(worker, run, url, PictureKind::Main);
        if (body.stopped) return Flow::Stop;
        if (!body.picture) {
            run.Log(LineMainPictureMissing(worker.thread, worker.row, total, i, count, body.cause));
            ++worker.missingPictures;
            worker.missingPictureList.push_back({MissingPicture::Kind::Main, i, count, body.cause});
            continue;
        }
        const std::string name = run.PictureNameRegistry().Claim(
            MillisecondTimeText() + worker.record.title + worker.itemNumber);
        if (!WriteOrFail(worker, run, TbiPath(run, name), body.bytes)) break;
        const bool layout4 = run.Settings().Program().packageLayout == PackageLayout::Version4;
        worker.pictureField += name + (layout4 ? ":0:" : ":1:") + std::to_string(kept) + ":|;";
        ++kept;
    }
    run.Log(LineMainPicturesDone(worker.row, total));
    return Flow::Go;
}

Flow PropertyPictures(WorkerState& worker, RunContext& run) {
    static const std::string list = "item_get_response/item/prop_imgs";
    const int total = run.Job().ItemTotal();
    run.Log(LinePropertyPicturesStart(worker.row, total));
    const int count = worker.document.GetChildCount(list);
    for (int i = 1; i <= count && worker.failure.empty(); ++i) {
        run.Log(LinePropertyPictureDownloading(i, count));
        const std::string entry = list + "/@" + std::to_string(i);
        PictureDownload body = FetchPicture(worker, run, worker.document.GetText(entry + "/url"),
                                            PictureKind::Optional);
        if (body.stopped) return Flow::Stop;
        if (!body.picture) {
            run.Log(
                LinePropertyPictureMissing(worker.thread, worker.row, total, i, count, body.cause));
            ++worker.missingPictures;
            worker.missingPictureList.push_back(
                {MissingPicture::Kind::Property, i, count, body.cause});
            continue;
        }
        const std::string name = run.PictureNameRegistry().Claim(
            MillisecondTimeText() + worker.record.title + worker.itemNumber);
        if (!WriteOrFail(worker, run, TbiPath(run, name), body.bytes)) break;
        const std::string properties = SafeGbkText(worker.document.GetText(entry + "/properties"));
        // The page's button as it stands, not the saved layout the main pictures follow: the
        // two differ only until the settings are saved, and packages in use were made so.
        const bool layout4 = run.Settings().Page().selectedLayout == PackageLayout::Version4;
        worker.pictureField += name + (layout4 ? ":1:0:" : ":2:0:") + properties + "|;";
    }
    run.Log(LinePropertyPicturesDone(worker.row, total));
    return Flow::Go;
}

}  // namespace tessaloom
