/*
 * Runs the curl downloads against a small web server on the same machine and checks what a script
 * would see: data, headers, progress, errors and cancelling. The fixture owns the server, its
 * folder and one reference to each download in m_Downloads, and takes them apart in a fixed order.
 * Transfers run beside the test thread, so tests wait for a byte count or for the end before they
 * check anything. Two tests skip the network and call the curl callbacks directly on an idle
 * download. The https test starts two further servers of its own.
 */
#include "Runtime/Network/WWWCurl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tests/Network/WebTestServer.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
using webtest::WebTestServer;

// Byte i is i modulo 256, so index 300 holds 44. The server's numbered paths must send the same
// pattern, as the downloads are compared with it.
std::vector<uint8_t> PatternBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i & 255);
    return bytes;
}

class WWWCurlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetPlayerLoopServices();
        InstallWWWCurl();
        m_Folder = testfolder::MakeTemporaryFolder("wwwcurl");
        m_Server.reset(new WebTestServer(m_Folder));
        ASSERT_NE(0, m_Server->GetPort());
    }
    void TearDown() override
    {
        // Releasing the last reference to a running download only asks it to stop, so the count is
        // waited for next.
        for (WWW* download : m_Downloads)
            download->Release();
        // Orphaned transfers free themselves; wait for them so nothing outlives the test.
        webstreamtest::WaitFor([] { return WWWCurl::GetActiveTransferCount() == 0; });
        // Only now, with no transfer left, may the server go, and after it the folder it reads
        // from.
        m_Server.reset();
        // The limit and the factory are shared by the whole process. One test lowers the limit to
        // 1000 bytes, so both are put back for the tests that follow.
        WWWCurl::SetContentLengthPresizeLimit(64u * 1024u * 1024u);
        WWW::SetFactory(nullptr);
        ResetPlayerLoopServices();
        testfolder::RemoveFolder(m_Folder);
    }

    // Made and held the way scripts hold a download; released by the fixture.
    WWW* Get(const std::string& url)
    {
        WWW* download = WWW::Create(url.c_str(), nullptr, 0, WWWHeaders(), false, 0);
        download->Retain();
        m_Downloads.push_back(download);
        return download;
    }
    // Waits for the end and copies the bytes by their length, so zero bytes inside the data
    // survive and the copy doesn't depend on the download. A failed download returns here as well;
    // callers check the error themselves.
    std::string Finish(WWW* download)
    {
        download->WaitUntilDone();
        return std::string(reinterpret_cast<const char*>(download->GetData()), download->GetSize());
    }
    // Asks the server how many "/stall" connections it has seen closed. Each call is a whole
    // download of its own, released here and not added to m_Downloads, so it can be polled. The
    // count belongs to the server, and each test has a new one, so it starts from zero.
    int StalledClientsGone()
    {
        WWW* probe = WWW::Create(m_Server->URL("/stall-closed").c_str(), nullptr, 0, WWWHeaders(), false, 0);
        probe->Retain();
        probe->WaitUntilDone();
        // The string adds the terminator that atoi needs and the downloaded bytes may lack. An
        // empty answer counts as 0, and the caller's wait simply asks again.
        const int count = atoi(std::string(reinterpret_cast<const char*>(probe->GetData()), probe->GetSize()).c_str());
        probe->Release();
        return count;
    }

    std::string m_Folder;
    std::unique_ptr<WebTestServer> m_Server;
    std::vector<WWW*> m_Downloads;
};

TEST_F(WWWCurlTest, InvalidRequestsAreRefusedAtOnce)
{
    const uint8_t body[4] = {1, 2, 3, 4};
    WWWHeaders oneHeader;
    oneHeader["X-Key"] = "k";
    struct Case
    {
        const void* data;
        size_t length;
        WWWHeaders headers;
        // The data pointer decides the kind of request, not the length: null with a header is a
        // GET with headers, and a real pointer with length 0 is an empty POST. Both are refused,
        // as is a length without data.
        const char* error;
    } cases[] = {
        {nullptr, 5, WWWHeaders(), "Internal error when creating request. Post data is NULL but length is larger than 0"},
        {nullptr, 0, oneHeader, "Error when creating request. GET request with custom headers is not supported."},
        {body, 0, WWWHeaders(), "Error when creating request. POST request with a zero-sized post buffer is not "
                                "supported."},
    };
    for (const Case& c : cases)
    {
        WWW* download = WWW::Create(m_Server->URL("/fixed/10").c_str(), c.data, c.length, c.headers, false, 0);
        download->Retain();
        m_Downloads.push_back(download);
        // Checked without waiting: a refused request is done when Create returns, with full
        // progress although it failed.
        EXPECT_TRUE(download->IsDone()) << c.error;
        ASSERT_NE(nullptr, download->GetError());
        EXPECT_STREQ(c.error, download->GetError());
        EXPECT_EQ(1.0f, download->GetProgress());
        EXPECT_EQ(0.0f, download->GetDownloadEstimate());
    }
    // The refusal comes before any transfer is started, so there is nothing to wait for.
    EXPECT_EQ(0, WWWCurl::GetActiveTransferCount());
}

TEST_F(WWWCurlTest, APostSendsItsHeadersInNameOrderAndTheExactBody)
{
    std::string body("key=value&binary=");
    // Appended as a single character, because adding it as C text would stop at the zero. The body
    // is 17 + 1 + 7 = 25 bytes, so a length taken from the text up to the zero would be 17 and
    // fail the checks below.
    body.push_back('\0');
    body += "\xff\r\n end";
    WWWHeaders headers;
    headers["X-Key"] = "secret";
    headers["Accept"] = "text/plain";
    headers["Content-Length"] = "999"; // the real length replaces what the caller said
    WWW* download = WWW::Create(m_Server->URL("/echo").c_str(), body.data(), body.size(), headers, false, 0);
    download->Retain();
    m_Downloads.push_back(download);

    const std::string echoed = Finish(download);
    ASSERT_EQ(nullptr, download->GetError());
    // The server sends back the request as it came: headers, an empty line, the body. The first
    // empty line is the split, since the body follows the headers.
    const size_t split = echoed.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, split);
    // The two extra characters keep the line end of the last header, so that a search including
    // "\r\n" can match it too.
    const std::string requestHeaders = echoed.substr(0, split + 2);
    EXPECT_EQ(body, echoed.substr(split + 4));
    const size_t accept = requestHeaders.find("Accept: text/plain\r\n");
    const size_t length = requestHeaders.find("Content-Length: " + std::to_string(body.size()) + "\r\n");
    const size_t key = requestHeaders.find("X-Key: secret\r\n");
    ASSERT_NE(std::string::npos, accept) << requestHeaders;
    ASSERT_NE(std::string::npos, length) << requestHeaders;
    ASSERT_NE(std::string::npos, key) << requestHeaders;
    // The headers were added as X-Key, Accept, Content-Length, so this order comes from sorting by
    // name, and the corrected length keeps its sorted place.
    EXPECT_LT(accept, length);
    EXPECT_LT(length, key);
    EXPECT_NE(std::string::npos, requestHeaders.find("User-Agent: QuarnPlayer/3.3.0f4 ("));
    EXPECT_EQ(1.0f, download->GetUploadProgress());
}

TEST_F(WWWCurlTest, DownloadsKeepTheirBytesAndEveryResponseHeaderLine)
{
    // With and without a length, and with a presize limit far below the length (the buffer then
    // grows as the bytes arrive).
    struct Case
    {
        const char* path;
        size_t size;
        size_t presizeLimit;
    } cases[] = {{"/fixed/300000", 300000, 64u << 20}, {"/chunked/300000", 300000, 64u << 20},
                 {"/fixed/300000", 300000, 1000}, {"/fixed/0", 0, 64u << 20}};
    for (const Case& c : cases)
    {
        // Set before the download is made, as it governs how much is reserved when the length is
        // announced. At 1000 the buffer has to grow to 300000 without losing or repeating bytes.
        WWWCurl::SetContentLengthPresizeLimit(c.presizeLimit);
        WWW* download = Get(m_Server->URL(c.path));
        const std::string data = Finish(download);
        EXPECT_EQ(nullptr, download->GetError()) << c.path;
        const std::vector<uint8_t> expected = PatternBytes(c.size);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not two strings of
        // 300000 bytes.
        EXPECT_TRUE(data == std::string(expected.begin(), expected.end())) << c.path << " size " << data.size();
        EXPECT_TRUE(download->IsDone());
        EXPECT_EQ(1.0f, download->GetProgress());
        EXPECT_TRUE(download->CanAccessData());
    }

    WWW* download = Get(m_Server->URL("/headers"));
    EXPECT_EQ("hello", Finish(download));
    // Every line keeps its own line end and gets another.
    const std::string headers = download->GetResponseHeaders();
    // The status line is stored like a header line, and it has to come first.
    EXPECT_EQ(0u, headers.find("HTTP/1.1 200 OK\r\n\r\n")) << headers;
    EXPECT_NE(std::string::npos, headers.find("X-First: one\r\n\r\nX-Second: two\r\n\r\n")) << headers;
    EXPECT_NE(std::string::npos, headers.find("Content-Length: 5\r\n\r\n")) << headers;
}

TEST_F(WWWCurlTest, ProgressFollowsTheAnnouncedLengthsOnly)
{
    // An idle download has no transfer behind it, so nothing but the calls below moves its
    // progress.
    WWWCurl* download = WWWCurl::CreateIdle("http://127.0.0.1/idle");
    download->Retain();
    m_Downloads.push_back(download);
    struct Case
    {
        int64_t downloadTotal, downloaded, uploadTotal, uploaded;
        // The fractions are plain divisions: 50 of 200 gives 0.25 for the upload, 250 of 1000
        // gives 0.25 for the download. All rows go through the same download, so a later row may
        // lean on an earlier one; keep their order.
        float progress, uploadProgress;
    } cases[] = {
        {0, 5000, 0, 0, 0.0f, 0.0f},        // no length: progress stays 0
        {0, 0, 200, 50, 0.0f, 0.25f},       // uploading
        {0, 0, 200, 200, 0.0f, 1.0f},
        {1000, 250, 200, 200, 0.25f, 1.0f}, // downloading: the upload is over
        {1000, 1000, 0, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        // The arguments follow libcurl's order, download before upload and total before current.
        // Returning 0 lets the transfer go on; another value would make libcurl abort it.
        EXPECT_EQ(0, WWWCurl::ProgressCallback(download, c.downloadTotal, c.downloaded, c.uploadTotal, c.uploaded));
        EXPECT_FLOAT_EQ(c.progress, download->GetProgress());
        EXPECT_FLOAT_EQ(c.uploadProgress, download->GetUploadProgress());
    }
}

TEST_F(WWWCurlTest, OnlyARunningLocalFileMayBeRead)
{
    LogCapture log;
    // A pipe keeps the file:// transfer running until the test writes and closes it.
    const std::string pipePath = m_Folder + "/slow-file";
    // Opening a pipe for reading blocks until someone opens it for writing, which keeps the local
    // download unfinished for as long as the checks need.
    ASSERT_EQ(0, mkfifo(pipePath.c_str(), 0600));
    WWW* local = Get("file://" + pipePath);
    WWW* remote = Get(m_Server->URL("/stall"));
    // Ten bytes are in before the check, so the remote download is refused for being unfinished
    // and not for being empty.
    ASSERT_TRUE(webstreamtest::WaitFor([&] { return remote->GetPartialSize() == 10; }));

    EXPECT_FALSE(local->IsDone());
    EXPECT_TRUE(local->CanAccessData());
    EXPECT_FALSE(remote->IsDone());
    EXPECT_FALSE(remote->CanAccessData());
    EXPECT_TRUE(log.Contains("You are trying to load data from a www stream which has not completed the download "
                             "yet.\nYou need to yield the download or wait until isDone returns true."));

    {
        // Leaving the scope closes the pipe, and the reader's end of file is what completes the
        // transfer. Without it the wait below would not end.
        std::ofstream writer(pipePath, std::ios::binary);
        writer << "local notice";
    }
    EXPECT_EQ("local notice", Finish(local));
    EXPECT_EQ(nullptr, local->GetError());
}

// A game's data path glued to "file://" reaches the file whatever characters the path holds, as a
// plain one does; escapes, a query and a fragment written into a URL keep their meaning when no
// file is named by the text as it stands.
TEST_F(WWWCurlTest, LocalFileURLsReachPathsWithSpacesAndOtherCharacters)
{
    struct Case
    {
        const char* folder; // made in the test's folder, holding "notice.txt"
        const char* url;    // after "file://" and the test's folder; empty: the folder and "/notice.txt"
    };
    // The text of the URL is tried as a file name first. The folder "a%20b" is therefore found as
    // written, while "/Escaped%20Name" names no file and is decoded to "Escaped Name". In the last
    // row no file is called "notice.txt?version=2#top", so the query and the fragment are dropped.
    const Case cases[] = {
        {"plain", ""},
        {"My Game", ""},
        {"Caf\xc3\xa9 \xe2\x80\x94 Spiele", ""},
        {"C# Games", ""},
        {"50% off", ""},
        {"What? [beta] {1} ^2 `x` \"q\" <a> |b| \\c", ""},
        {"a%20b", ""},
        {"Escaped Name", "/Escaped%20Name/notice.txt"},
        {"Query Name", "/Query Name/notice.txt?version=2#top"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const std::string folder = m_Folder + "/" + c.folder;
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        // Each file holds its folder's name, so reading a wrong file shows up as wrong text.
        const std::string text = std::string("notice in ") + c.folder;
        {
            // The scope closes the file before the download starts, so its text is complete on
            // disk.
            std::ofstream writer(folder + "/notice.txt", std::ios::binary);
            writer << text;
        }
        const std::string url = "file://" + (c.url[0] == '\0' ? folder + "/notice.txt" : m_Folder + c.url);
        WWW* download = Get(url);
        EXPECT_EQ(text, Finish(download));
        EXPECT_EQ(nullptr, download->GetError()) << download->GetError();
        // The script's URL is the one it gave.
        EXPECT_EQ(url, download->GetURL());
    }
    // The host "localhost" and the scheme in capitals name the same file.
    for (const std::string& prefix : {std::string("file://localhost"), std::string("FILE://")})
    {
        WWW* download = Get(prefix + m_Folder + "/My Game/notice.txt");
        EXPECT_EQ("notice in My Game", Finish(download)) << prefix;
    }
    // A path that names nothing is still an error, not a crash or another file.
    WWW* missing = Get("file://" + m_Folder + "/No Such Game/notice.txt");
    Finish(missing);
    EXPECT_NE(nullptr, missing->GetError());
}

TEST_F(WWWCurlTest, CancelStopsARunningTransferAndChangesNothingAfterSuccess)
{
    WWW* done = Get(m_Server->URL("/fixed/100"));
    Finish(done);
    // The transfer has already succeeded, so cancelling must neither set an error nor drop the 100
    // bytes.
    done->Cancel();
    EXPECT_EQ(nullptr, done->GetError());
    EXPECT_EQ(100u, done->GetSize());

    WWW* stalled = Get(m_Server->URL("/stall"));
    ASSERT_TRUE(webstreamtest::WaitFor([&] { return stalled->GetPartialSize() == 10; }));
    // The wait before this makes sure that the transfer is running and has received data when it
    // is cancelled.
    stalled->Cancel();
    stalled->WaitUntilDone();
    ASSERT_NE(nullptr, stalled->GetError());
    EXPECT_STREQ("WWW request was cancelled", stalled->GetError());
    EXPECT_TRUE(stalled->IsDone());
    // The download's own state is not enough: the server must also see the connection close, which
    // may come a little later, so it is polled.
    EXPECT_TRUE(webstreamtest::WaitFor([&] { return StalledClientsGone() == 1; }));
}

TEST_F(WWWCurlTest, ReleasingTheLastReferenceCancelsWithoutWaiting)
{
    // Not added to m_Downloads, so the reference taken here is the only one the test holds, and
    // the fixture won't release it a second time.
    WWW* stalled = WWW::Create(m_Server->URL("/stall").c_str(), nullptr, 0, WWWHeaders(), false, 0);
    stalled->Retain();
    ASSERT_TRUE(webstreamtest::WaitFor([&] { return stalled->GetPartialSize() == 10; }));
    // The server keeps the connection open forever: only a cancelled transfer lets go of it.
    stalled->Release();
    // The pointer may no longer be used, so the checks go through the server and the transfer
    // count. The polling requests are transfers too, which is why the count is waited for and not
    // read once.
    EXPECT_TRUE(webstreamtest::WaitFor([&] { return StalledClientsGone() == 1; }));
    EXPECT_TRUE(webstreamtest::WaitFor([] { return WWWCurl::GetActiveTransferCount() == 0; }));

    // Quitting cancels what is still in flight.
    WWW* second = Get(m_Server->URL("/stall"));
    ASSERT_TRUE(webstreamtest::WaitFor([&] { return second->GetPartialSize() == 10; }));
    WWWCurl::CancelAllTransfers();
    // The fixture still holds its reference, so the download stays valid after its transfer was
    // cancelled and can report the error.
    second->WaitUntilDone();
    EXPECT_NE(nullptr, second->GetError());
}

TEST_F(WWWCurlTest, AStreamErrorWithItsURLIsCutTo255Characters)
{
    // A web stream whose compressed data is broken fails to decode; a long URL makes the error
    // text (stream error, " URL: ", URL) far longer than the error buffer.
    std::vector<uint8_t> stream = webstreamtest::PackOneFile("CAB-broken", webstreamtest::NoiseBytes(5000, 3));
    // Only the bytes after the header are overwritten. With the header intact the stream is
    // accepted and fails later, in decoding. A size of 0 would ruin the header as well, hence the
    // check.
    const uint32_t dataStart = webstreamtest::GetHeaderSize(stream);
    ASSERT_GT(dataStart, 0u);
    for (size_t i = dataStart; i < stream.size(); ++i)
        stream[i] = uint8_t(0xA5 ^ i);
    std::ofstream(m_Folder + "/broken.quarn3d", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));

    // The query doesn't change which file is served, but its 300 characters alone are more than
    // the error text can hold.
    WWW* download = Get(m_Server->URL("/files/broken.quarn3d?" + std::string(300, 'p')));
    download->WaitUntilDone();
    ASSERT_TRUE(webstreamtest::WaitFor([&] { return download->IsDone(); }));
    ASSERT_NE(nullptr, download->GetWebStream());
    const char* error = download->GetError();
    ASSERT_NE(nullptr, error);
    // The cut falls in the URL at the end of the text, so the stream's error and the start of the
    // URL are still there.
    EXPECT_EQ(255u, strlen(error));
    EXPECT_NE(nullptr, strstr(error, " URL: http://127.0.0.1:")) << error;
}

TEST_F(WWWCurlTest, HostileServersEndInAnError)
{
    struct Case
    {
        const char* path;
        const char* errorPart;
    } cases[] = {
        {"/redirect-loop", "30"},
        {"/lying-length", "transfer closed"},
        // libcurl's own bound comes first; ours is for a library without one.
        {"/endless-headers", "Too large response headers"},
        {"/redirect-file", "file"},
    };
    for (const Case& c : cases)
    {
        WWW* download = Get(m_Server->URL(c.path));
        // Each server misbehaves in a way that could keep a transfer going or growing; that this
        // wait returns is part of the test.
        download->WaitUntilDone();
        ASSERT_NE(nullptr, download->GetError()) << c.path;
        EXPECT_NE(nullptr, strstr(download->GetError(), c.errorPart)) << c.path << ": " << download->GetError();
        EXPECT_TRUE(download->IsDone());
        EXPECT_FALSE(download->CanAccessData());
        // Four billion announced bytes reserve no more than the limit.
        EXPECT_LE(download->GetPartialSize(), 1000u) << c.path;
    }
}

TEST_F(WWWCurlTest, TheResponseHeaderTextIsBounded)
{
    WWWCurl* download = WWWCurl::CreateIdle("http://127.0.0.1/idle");
    download->Retain();
    m_Downloads.push_back(download);
    // 10 + 1000 + 2 = 1012 bytes for each line.
    std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    size_t accepted = 0;
    // Called as libcurl would call it: returning the line's full size accepts it, and any other
    // value aborts the transfer. The loop depends on that refusal to end.
    while (WWWCurl::HeaderCallback(&line[0], 1, line.size(), download) == line.size())
        ++accepted;
    // Each stored line gets a second line end, so it takes 1014 bytes. A line that would pass the
    // limit is refused whole, so the count is the limit divided by 1014, rounded down.
    EXPECT_EQ(WWWCurl::kMaxResponseHeaderBytes / (line.size() + 2), accepted);
    EXPECT_LE(strlen(download->GetResponseHeaders()), WWWCurl::kMaxResponseHeaderBytes);
}

TEST_F(WWWCurlTest, HttpsTrustsTheSystemAndTheNamedAuthorityOnly)
{
    if (!webtest::HasProgram("openssl"))
        GTEST_SKIP() << "openssl is needed to make the test certificates (Tools/install-deps.sh)";
    ASSERT_TRUE(webtest::MakeTestCertificates(m_Folder));
    WebTestServer trusted(m_Folder, m_Folder + "/server.pem", m_Folder + "/server.key");
    // The two servers differ only in certificate and key, so the different outcome below comes
    // from the certificate alone.
    WebTestServer rogue(m_Folder, m_Folder + "/rogue.pem", m_Folder + "/rogue.key");
    ASSERT_NE(0, trusted.GetPort());
    ASSERT_NE(0, rogue.GetPort());
    // Set before the first https download so that it takes effect. It holds for the whole process
    // and is therefore unset at the end.
    setenv("QUARN_WWW_EXTRA_CA_FILE", (m_Folder + "/ca.pem").c_str(), 1);

    WWW* good = Get(trusted.URL("/fixed/1000", "https"));
    const std::string data = Finish(good);
    EXPECT_EQ(nullptr, good->GetError()) << good->GetError();
    EXPECT_EQ(1000u, data.size());

    WWW* bad = Get(rogue.URL("/fixed/1000", "https"));
    bad->WaitUntilDone();
    ASSERT_NE(nullptr, bad->GetError());
    EXPECT_NE(nullptr, strstr(bad->GetError(), "SSL certificate problem")) << bad->GetError();
    // The certificate is checked while the connection is being set up, before any http is
    // exchanged, so not one byte of the body may have arrived.
    EXPECT_EQ(0u, bad->GetPartialSize());
    unsetenv("QUARN_WWW_EXTRA_CA_FILE");
}
} // namespace
