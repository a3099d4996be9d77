// The whole workflow over HTTPS: the sandbox serves TLS with a certificate it makes at start-up,
// trusted through --ca-file; an untrusted certificate fails with its cause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "commands.h"
#include "listing/list_file.h"
#include "sandbox_server.h"
#include "support/file_io.h"
#include "support/gbk_text.h"
#include "web/web_client.h"

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

// Runs the command-line collect and generate commands against one sandbox server that serves TLS
// and is shared by every test, checking that fetches succeed when its certificate is trusted and
// fail with a stated cause when it is not. SetUpTestSuite starts the server once, and
// TearDownTestSuite removes its certificate file and deletes it. Each test gets its own temporary
// folder, named from the process id and the test name, with home and out inside. WithEndpoints
// appends arguments that point every host except the mall host at the sandbox over https, then
// hands the combined list to the command.
class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sandbox::SandboxOptions options;
        // The tests assume no fixed port and read the actual one back through Port() and
        // HostPort().
        options.port = 0;
        options.seed = 11;
        options.itemCount = 60;
        options.tls = true;
        // The process id in the name keeps two runs of this test binary at the same time from
        // sharing one certificate file.
        options.certificateFile =
            (fs::temp_directory_path() / ("tessaloom-https-" + std::to_string(::getpid()) + ".pem"))
                .string();
        server_ = new sandbox::SandboxServer(options);
        ASSERT_TRUE(server_->Start());
    }
    static void TearDownTestSuite() {
        // The file is removed before the delete because its path comes from the server object.
        fs::remove(server_->CertificateFile());
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("tessaloom-https-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same process id and test name before the
        // subfolders are made.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "home");
        fs::create_directories(folder_ / "out");
    }
    void TearDown() override {
        std::string error;
        SetTrustedCertificateFile("", error);  // the option sets it for the whole process
        fs::remove_all(folder_);
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Secure() const { return "https://" + server_->HostPort(); }
    // Every endpoint over HTTPS, the sandbox's certificate trusted when `trusted`.
    std::vector<std::string> Endpoints(bool trusted) const {
        std::vector<std::string> args = {
            "--home",         Path("home"), "--config-base", server_->BaseAddress(),
            "--gateway-host", Secure(),     "--proxy-host",  Secure(),
            "--item-host",    Secure(),     "--mall-host",   "mall.example",
            "--timeout",      "10"};
        // Without --ca-file the sandbox's certificate is not trusted, which
        // AnUntrustedCertificateFailsWithItsCause relies on.
        if (trusted) args.insert(args.end(), {"--ca-file", server_->CertificateFile()});
        return args;
    }
    template <typename Run>
    int WithEndpoints(Run run, std::vector<std::string> args, bool trusted = true) const {
        const std::vector<std::string> endpoints = Endpoints(trusted);
        // The test's own arguments come first and the endpoint arguments after them; args is taken
        // by value, so the caller's list stays as it was.
        args.insert(args.end(), endpoints.begin(), endpoints.end());
        return run(std::move(args));
    }

    static sandbox::SandboxServer* server_;
    fs::path folder_;
};

sandbox::SandboxServer* HttpsTest::server_ = nullptr;

TEST_F(HttpsTest, CollectAShopAndGenerateItsPackage) {
    ASSERT_EQ(server_->BaseAddress().rfind("https://", 0), 0u);
    const auto& catalog = server_->Catalog();
    // The shop is addressed by its own host name on the sandbox's port.
    const auto& shop = catalog.Shops()[1];
    const std::string port = std::to_string(server_->Port());
    const std::string list = Path("list.txt");
    ASSERT_EQ(WithEndpoints(RunCollectCommand,
                            {"--mode", "shop", "--address",
                             "https://" + shop.host + ":" + port + "/", "--out", list}),
              0);
    const ListFileRead read = ReadListFile(list);
    ASSERT_TRUE(read.opened);
    std::set<std::string> ids;
    for (const ItemRow& row : read.content.rows) {
        ids.insert(row.id);
        // Whatever host the shop page used, each listed address is expected to be on the item
        // host, here Secure().
        EXPECT_EQ(row.address, Secure() + "/item.htm?id=" + row.id);
    }
    std::set<std::string> expected;
    for (const auto* item : catalog.ItemsOf(shop.host)) expected.insert(item->id);
    // Comparing sets ignores order and duplicates, so this checks that exactly the shop's items
    // were listed.
    EXPECT_EQ(ids, expected);

    // Description pictures on: the catalogue names them with "https://" and with "//".
    ASSERT_TRUE(WriteFileAtomically(Path("options.ini"),
                                    Gbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=1\r\n"
                                        "[SAVE]\r\ntype=5\r\n")));
    const std::string out = Path("out/pkg.csv");
    ASSERT_EQ(WithEndpoints(RunGenerateCommand,
                            {"--list", list, "--out", out, "--options", Path("options.ini")}),
              0);
    std::string package;
    ASSERT_TRUE(ReadWholeFile(out, package));
    for (const std::string& id : expected) EXPECT_NE(package.find(id), std::string::npos) << id;
    // Every picture that exists was fetched over HTTPS and is local now: no address of a
    // served picture is left in the package.
    for (const char* served : {"/pic/desc/", "/pic/imgextra/"}) {
        EXPECT_EQ(package.find("//" + server_->HostPort() + served), std::string::npos) << served;
    }
    // Files ending in .tbi are counted apart, and every other regular file counts as a description
    // picture.
    std::size_t tbi = 0, description = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Path("out/pkg"))) {
        if (!entry.is_regular_file()) continue;
        EXPECT_GT(entry.file_size(), 0u) << entry.path();
        (entry.path().extension() == ".tbi" ? tbi : description) += 1;
    }
    EXPECT_GT(tbi, expected.size());
    EXPECT_GT(description, 0u);
}

TEST_F(HttpsTest, AnUntrustedCertificateFailsWithItsCause) {
    const auto& item = server_->Catalog().Items()[3];
    const std::string list = Path("list.txt");
    // The captured stderr must be collected with GetCapturedStderr before the next capture starts.
    testing::internal::CaptureStderr();
    const int code = WithEndpoints(
        RunCollectCommand,
        {"--mode", "single", "--address", Secure() + "/item.htm?id=" + item.id, "--out", list},
        false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    // A failed fetch leaves no list file at all.
    EXPECT_FALSE(fs::exists(list));
    EXPECT_NE(said.find("连接失败：" + Secure() + "/item.htm?id=" + item.id), std::string::npos)
        << said;
    EXPECT_NE(said.find("服务器证书不受信任"), std::string::npos) << said;

    // The preset document too: its address and the cause, before "请重新启动".
    ASSERT_TRUE(WriteListFile(list, {ItemRow{"t", "", "", item.id}}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        WithEndpoints(RunGenerateCommand, {"--list", list, "--out", Path("out/pkg.csv")}, false),
        1);
    const std::string startup = testing::internal::GetCapturedStderr();
    EXPECT_NE(startup.find("预定信息 加载失败：" + server_->BaseAddress() + "/logo320.xml " +
                           "服务器证书不受信任"),
              std::string::npos)
        << startup;
    EXPECT_NE(startup.find("，请重新启动--"), std::string::npos) << startup;
}

TEST_F(HttpsTest, ACertificateFileThatIsNoneIsAUsageError) {
    ASSERT_TRUE(WriteFileAtomically(Path("none.pem"), "not a certificate"));
    std::vector<std::string> args = {
        "--mode", "single",         "--address", Secure() + "/item.htm?id=1",
        "--out",  Path("list.txt"), "--ca-file", Path("none.pem")};
    // No endpoint arguments are passed, so the --ca-file problem alone is expected to give exit
    // code 2.
    EXPECT_EQ(RunCollectCommand(args), 2);
    // args.back() is the --ca-file value. Swapping it tests a path that does not exist against the
    // same expected code.
    args.back() = Path("missing.pem");
    EXPECT_EQ(RunCollectCommand(args), 2);
}

}  // namespace
}  // namespace tessaloom
