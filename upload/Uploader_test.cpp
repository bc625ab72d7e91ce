// The uploader as the run uses it (CreateUploader, UploadFile, IsFinished,
// GetReply), against peers on loopback that answer, misbehave or relay.
#include "Uploader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <tuple>

#include "ChildProcess.h"
#include "PrivateHome.h"
#include "RawServer.h"

namespace {

using Strings = std::vector<std::string>;

// A peer that reads one request, then sends inChunks with a pause between.
RawServer::Handler Answer(std::vector<std::string> inChunks) {
  return [inChunks](RawServer& inServer, int inSocket) {
    inServer.ReadRequest(inSocket);
    for (const std::string& chunk : inChunks) {
      RawServer::Send(inSocket, chunk);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  };
}

// The value of header inName in inRequest, "" when it has none.
std::string Header(const std::string& inRequest, const std::string& inName) {
  const size_t start = inRequest.find("\r\n" + inName + ": ");
  if (start == std::string::npos || start > inRequest.find("\r\n\r\n")) return "";
  const size_t value = start + inName.size() + 4;
  return inRequest.substr(value, inRequest.find("\r\n", value) - value);
}

// The body the uploader must send for a file named inName holding inContent.
std::string Body(const std::string& inBoundary, const std::string& inName, const std::string& inContent) {
  return "--" + inBoundary + "\r\nContent-Disposition: form-data; name=\"logfile\"; filename=\"" + inName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + inContent + "\r\n\r\n--" + inBoundary + "--";
}

std::string BodyOf(const std::string& inRequest) { return inRequest.substr(inRequest.find("\r\n\r\n") + 4); }
std::string BoundaryOf(const std::string& inRequest) {
  const std::string type = Header(inRequest, "Content-Type");
  return type.substr(type.find('=') + 1);
}

class UploaderTest : public ::testing::Test, public ExchangeObserver {
 protected:
  UploaderTest() { WriteFile(mLog, "hello world"); }
  // The reply of one upload of inFile (or inSource) to inUrl; "(none)" when
  // there was none. The exchange's report lands in mReport.
  std::string Upload(const std::string& inUrl, bool inSetUp = true, const std::string& inFile = "",
                     const UploadSource* inSource = nullptr, int inIdleSeconds = 300) {
    std::unique_ptr<Uploader> uploader(CreateUploader());
    uploader->SetObserver(this);
    uploader->SetIdleLimit(std::chrono::seconds(inIdleSeconds));
    EXPECT_EQ(inSource ? uploader->UploadFile(*inSource, inUrl) : uploader->UploadFile(inFile.empty() ? mLog : inFile, inUrl),
              inSetUp) << inUrl;
    EXPECT_TRUE(uploader->IsFinished());
    return uploader->GetReply() != nullptr ? uploader->GetReply() : "(none)";
  }
  void OnExchangeEnded(const ExchangeReport& inReport) override { mReport = inReport; }
  PrivateHome mHome;
  const std::string mLog = mHome / "u\"1\r\n%.log";
  ExchangeReport mReport;
};

TEST_F(UploaderTest, SendsExactlyTheBodyAndHeadersAndKeepsTheReply) {
  RawServer server(Answer({RawServer::Reply("Hibernate 30\r\n")}));
  // A quote, CR and LF in the name are escaped; every other byte goes as it is.
  EXPECT_EQ(Upload(server.Url("/a%4Ab%2Fc d?x=%7e")), "Hibernate 30\r\n");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  const std::string boundary = BoundaryOf(request);
  EXPECT_TRUE(boundary.size() >= 16 && boundary.size() <= 25 && boundary.find_first_not_of("0123456789") == std::string::npos);
  const std::string body = Body(boundary, "u%221%0D%0A%.log", "hello world");
  EXPECT_EQ(request, "POST /aJb/c%20d?x=~ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                         "\r\nAccept: */*\r\nUser-Agent: Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en-us) "
                         "AppleWebKit/125.5.5 (KHTML, like Gecko) Safari/125\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                         "\r\n\r\n" + body);
  // A body large enough to be streamed from the file, and for libcurl to ask
  // for "100-continue", goes exactly the same way, without.
  const std::string big(3 << 20, 'x');
  WriteFile(mLog, big);
  EXPECT_EQ(Upload(server.Url()), "Hibernate 30\r\n");
  const std::string streamed = server.Requests().back(), expected = Body(BoundaryOf(streamed), "u%221%0D%0A%.log", big);
  EXPECT_TRUE(BodyOf(streamed) == expected);
  EXPECT_EQ(Header(streamed, "Content-Length"), std::to_string(expected.size()));
  for (const char* unwanted : {"Expect", "Transfer-Encoding", "Accept-Encoding"})
    EXPECT_EQ(Header(streamed, unwanted), "") << unwanted;
}

TEST_F(UploaderTest, SendsTheLengthFixedAtTheOpenAndEndsOnAShortFileOrASilentPeer) {
  RawServer server(Answer({RawServer::Reply("Active")}));
  RawServer silent([](RawServer& inServer, int inSocket) { inServer.ReadRequest(inSocket), inServer.ReadRequest(inSocket); });
  WriteFile(mHome / "big.log", std::string(3 << 20, 'y'));
  const std::string shrank = "the log file shrank while it was read";
  // File, length, peer, idle limit in seconds, set up, error. A small body is
  // read before anything is sent; a large one is cut short mid-way.
  const std::tuple<std::string, uint64_t, RawServer*, int, bool, std::string> kCases[] = {
      {mLog, 5, &server, 300, true, ""}, {mLog, 12, &server, 300, false, shrank},
      {mHome / "big.log", (3 << 20) + 1, &server, 300, true, shrank},
      {mLog, 11, &silent, 1, true, "no byte sent or received for 1 s"}};
  for (const auto& [file, length, peer, idle, setUp, error] : kCases) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const UploadSource source{fd, length, "k.log"};
    EXPECT_EQ(Upload(peer->Url(), setUp, "", &source, idle), error.empty() ? "Active" : "(none)") << length;
    EXPECT_EQ(mReport.error, error) << length;
    EXPECT_EQ(mReport.fileShrank, error == shrank) << length;
    close(fd);
  }
  // Bytes beyond the length (appended after the open) wait for a later run.
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(BodyOf(server.Requests()[0]), Body(BoundaryOf(server.Requests()[0]), "k.log", "hello"));
}

TEST_F(UploaderTest, OnlyTheFirstChunkOfAReplyIsDependable) {
  // Later chunks that fit are laid over the first one's tail, uncounted.
  RawServer server(Answer({"HTTP/1.1 500 No\r\nContent-Length: 9\r\n\r\n", "Active", "XY", "Z"}));
  EXPECT_EQ(Upload(server.Url()), "ActiveZY");
}

TEST_F(UploaderTest, WhatCannotBeSetUpSendsNothing) {
  RawServer silent([](RawServer& inServer, int inSocket) { inServer.ReadRequest(inSocket); });
  // No URL, a broken one, an escaped "@" (decoded, it ends the user early), a scheme other than http(s).
  for (const char* url : {"", "http://[::1", "http://u:p%40ss@127.0.0.1:1/", "ftp://127.0.0.1/"})
    EXPECT_EQ(Upload(url, false), "(none)") << url;
  EXPECT_EQ(Upload(silent.Url(), false, mHome / "missing.log"), "(none)");
  EXPECT_EQ(Upload(silent.Url(), false, mHome.Root()), "(none)");
  EXPECT_TRUE(silent.Requests().empty());
}

TEST_F(UploaderTest, LowerCaseHttpProxyAloneRoutesThroughTheProxyAndNoProxyBypassesIt) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  const int port = RawServer([](RawServer&, int) {}).Port();  // free once the server is gone
  WriteFile(mHome / "tinyproxy.conf", "Listen 127.0.0.1\nAllow 127.0.0.1\nPort " + std::to_string(port) + "\n" +
                                          (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : ""));
  ChildProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", mHome / "tinyproxy.conf"}, {}, mHome / "proxy");
  RawServer server([](RawServer& inServer, int inSocket) {
    inServer.ReadRequest(inSocket);
    RawServer::Send(inSocket, RawServer::Reply("Active"));
  });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(Eventually([&] { return Upload(proxyUrl + "/", true) != "(none)"; })) << proxy.Stderr();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
    mHome.Set(name, std::nullopt);
  const std::pair<const char*, const char*> kCases[] = {{"HTTP_PROXY", ""}, {"http_proxy", "tinyproxy"}};
  for (const auto& [variable, via] : kCases) {
    mHome.Set(variable, proxyUrl);
    EXPECT_EQ(Upload(server.Url()), "Active");
    EXPECT_NE(Header(server.Requests().back(), "Via").find(via), std::string::npos) << variable;
    EXPECT_EQ(Header(server.Requests().back(), "Via").empty(), *via == '\0') << variable;
  }
  mHome.Set("no_proxy", "127.0.0.1");
  EXPECT_EQ(Upload(server.Url()), "Active");
  EXPECT_EQ(Header(server.Requests().back(), "Via"), "");
}

}  // namespace
