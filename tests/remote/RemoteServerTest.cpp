// The server over real TCP on loopback, with a backend of fixed data.
#include "remote/RemoteServer.hpp"

#include "../core/CapturedLog.hpp"
#include "FakeBackend.hpp"
#include "core/NumberText.hpp"
#include "remote/RemoteSession.hpp"
#include "remote/ScpiCommands.hpp"
#include "remote/ScpiParser.hpp"
#include "remote/TraceReplies.hpp"

#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <random>

namespace {

constexpr int WAIT_MS = 30000; // for what must happen; never reached when all is well
constexpr int QUIET_MS = 150;  // for what must not

// Waits run through QTest::qWaitFor and qWait, which keep this thread's event loop turning.
// Sockets and queued signals therefore go on working while a test waits.
class Client {
public:
    explicit Client(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // An ASSERT returns from its function, which a constructor does not allow, so a failed
        // connection is recorded here and the test runs on.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, WAIT_MS));
    }

    void send(const QByteArray& bytes) { socket.write(bytes); }

    // The next reply line without its LF; empty when none came.
    std::optional<std::string> line(int timeoutMs = WAIT_MS) {
        (void)QTest::qWaitFor(
            [&] { return socket.canReadLine() || socket.state() != QAbstractSocket::ConnectedState; },
            timeoutMs);
        // The wait also ends when the connection drops, so a closed socket fails at once instead
        // of after WAIT_MS. A whole line that came before the drop is still returned.
        if (!socket.canReadLine()) {
            return std::nullopt;
        }
        QByteArray l = socket.readLine();
        // Takes off the LF alone; a CR sent by the server would stay and fail the comparison.
        l.chop(1);
        return l.toStdString();
    }

    // Reads one reply line. When the command holds several queries, the later replies stay in the
    // socket for line().
    std::string query(const QByteArray& command) {
        send(command + "\n");
        return line().value_or("<no reply>");
    }

    // Spends the whole QUIET_MS. Earlier replies must have been read before, since whatever is
    // still unread counts, even part of a line.
    bool quiet() {
        QTest::qWait(QUIET_MS);
        return socket.bytesAvailable() == 0;
    }

    QTcpSocket socket;
};

class RemoteServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which the tests then ask of server.port().
    void SetUp() override { server.listen(QHostAddress::LocalHost, 0); }

    // Declared before the server: members are destroyed in reverse order, so the backend outlives
    // the server built on it.
    FakeBackend backend;
    RemoteServer server{backend};
};

} // namespace

TEST_F(RemoteServerTest, AnswersQueriesOnLinesEndedByLf) {
    Client client(server.port());
    EXPECT_EQ(client.query("*IDN?"), "Tovalis,NanoVNA-H4,/dev/ttyACM0,0.3.7");
    EXPECT_EQ(client.query("*LST?"), Scpi::commandList());
    // CR LF from the client, and several queries on one line, each with its own reply line.
    client.send(":VNA:FREQ:START?;STOP?\r\n");
    EXPECT_EQ(client.line(), "1000000");
    EXPECT_EQ(client.line(), "30000000");
    // Events never reply.
    client.send("VNA:FREQ:START 2M\n*CLS\n");
    EXPECT_TRUE(client.quiet());
    // Shows that the silent event was carried out, not just ignored.
    EXPECT_EQ(client.query("VNA:FREQ:START?"), "2000000");
}

TEST_F(RemoteServerTest, ErrorsSetTheirBitsAndAreLoggedInsteadOfAReply) {
    CapturedLog log;
    Client client(server.port());
    client.send("BOGUS 1\nVNA:TRAC:DATA? S99\n");
    EXPECT_TRUE(client.quiet());
    // 48 is 32 for the unknown header plus 16 for the missing trace; reading the register clears
    // it, hence the 0 after it.
    EXPECT_EQ(client.query("*ESR?"), "48");
    EXPECT_EQ(client.query("*ESR?"), "0");
    EXPECT_EQ(log.count(spdlog::level::info, "Command error (undefined header): BOGUS 1"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "Execution error (no trace S99): VNA:TRAC:DATA? S99"), 1u);

    backend.disconnectDevice();
    client.send("VNA:ACQ:RUN\n");
    EXPECT_EQ(client.query("*ESR?"), "16");
}

TEST_F(RemoteServerTest, ALineOverOneMebibyteIsDiscardedWholeWithACommandError) {
    Client client(server.port());
    // Exactly at the limit: served.
    QByteArray atLimit = "*IDN?";
    // Pads with blanks up to the limit itself; the LF that send() adds does not count towards it.
    atLimit.append(QByteArray(qsizetype(Scpi::MAX_LINE_BYTES) - atLimit.size(), ' '));
    client.send(atLimit + "\n");
    EXPECT_EQ(client.line(), "Tovalis,NanoVNA-H4,/dev/ttyACM0,0.3.7");
    // One byte over, arriving in pieces: nothing of it runs, not even the query at its start.
    client.send("*IDN?");
    // Sixteen pieces of a sixteenth of the limit, after the five bytes of *IDN?, take the line
    // past it by those five.
    for (int i = 0; i < 16; ++i) {
        client.send(QByteArray(qsizetype(Scpi::MAX_LINE_BYTES) / 16, ' '));
        // Gives the event loop a turn between the pieces, so that they need not arrive as one
        // block.
        QTest::qWait(1);
    }
    client.send("\n*ESR?\n");
    // The first reply being 32 shows two things: the *IDN? at the start was not answered, and the
    // LF ended the discarding, so that the next line is served again.
    EXPECT_EQ(client.line(), "32");
    EXPECT_EQ(client.query("*ESR?"), "0");
}

TEST_F(RemoteServerTest, BytesThatAreNotTextAreCommandErrorsAndTheServerGoesOn) {
    Client client(server.port());
    // The length is given because the text holds a NUL: 5 characters, the NUL and the LF make 7.
    // Without it the array would end before the NUL and become a good query.
    client.send(QByteArray("*IDN?\0\n", 7));
    client.send("\xff\xfe\xfd*IDN?\n");
    EXPECT_TRUE(client.quiet());
    // Both lines set the same bit, so two errors still read as 32.
    EXPECT_EQ(client.query("*ESR?"), "32");
    // Half a mebibyte of noise with line ends now and then.
    std::mt19937 rng(29);
    QByteArray noise;
    for (int i = 0; i < (1 << 19); ++i) {
        // At least one byte in seven is a line end, so the lines stay short, far below the length
        // limit. The fixed seed gives the same noise on each run.
        noise.append(static_cast<char>(rng() % 7 == 0 ? '\n' : rng() & 0xFF));
    }
    // The LF closes the last line of noise, so that *CLS stands on a line of its own and is
    // understood.
    client.send(noise + "\n*CLS\n");
    EXPECT_EQ(client.query("*IDN?"), "Tovalis,NanoVNA-H4,/dev/ttyACM0,0.3.7");
}

TEST_F(RemoteServerTest, AClientThatStopsReadingLosesRepliesNotTheServer) {
    backend.current.points = 10100;
    backend.completePass();
    Client client(server.port());
    // The client's own Qt buffer stays small, so the replies pile up in the server.
    client.socket.setReadBufferSize(qint64(64) << 10);
    // A reply has 10100 points of some 50 bytes, about half a megabyte, and 120 of them make the
    // 60 MB.
    constexpr int QUERIES = 120; // about 60 MB of replies
    QByteArray queries;
    for (int i = 0; i < QUERIES; ++i) {
        queries += "VNA:TRAC:DATA? S11\n";
    }
    // The event after them tells when the server has been through them all.
    client.send(queries + "VNA:ACQ:STOP\n");
    // STOP is the last line sent and needs no reply, so it takes effect even while replies are
    // being dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.isRunning; }, WAIT_MS));

    // Every query carried out was answered, whole and in order; the others were dropped.
    EXPECT_GT(backend.tracesRead, 10);
    // Fewer reads than queries means the server stopped fetching traces for replies it could not
    // deliver.
    EXPECT_LT(backend.tracesRead, QUERIES);
    const std::string full = TraceReplies::data(*backend.pass.s11);
    // 0 lifts the limit. A reply of half a megabyte does not fit into 64 KiB, so canReadLine()
    // would never become true and line() would time out.
    client.socket.setReadBufferSize(0);
    for (int i = 0; i < backend.tracesRead; ++i) {
        const std::optional<std::string> l = client.line();
        // Ends the test at the first missing reply; otherwise each one after it could wait the
        // full WAIT_MS.
        ASSERT_TRUE(l.has_value());
        ASSERT_EQ(*l, full) << "reply " << i;
    }
    EXPECT_EQ(client.query("*ESR?"), "4"); // the query error, once the client reads again
    EXPECT_EQ(client.query("*ESR?"), "0");
}

TEST_F(RemoteServerTest, ANewConnectionTakesOverWithAClearStatus) {
    CapturedLog log;
    Client first(server.port());
    first.send("BOGUS\n");
    // The first client leaves both kinds of state behind: the mask 4 and, from BOGUS, an unread
    // command error. The second must see neither.
    EXPECT_EQ(first.query("*ESE 4;*ESE?"), "4");
    Client second(server.port());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return first.socket.state() == QAbstractSocket::UnconnectedState; }, WAIT_MS));
    EXPECT_EQ(second.query("*ESE?;*ESR?"), "0");
    EXPECT_EQ(second.line(), "0");
    EXPECT_EQ(log.countPrefix(spdlog::level::info, "Remote client 127.0.0.1:"),
              3u); // connected, replaced, gone
    // The end of the first connection must not take the second one with it.
    EXPECT_TRUE(server.hasClient());
}

TEST_F(RemoteServerTest, WaitAndOperationCompleteHoldLaterCommandsUntilThePassIsDone) {
    // Running and not finished is what makes an acquisition pending, so *OPC? has something to
    // wait for.
    backend.isRunning = true;
    backend.isFinished = false;
    Client client(server.port());
    client.send("*OPC?;*IDN?\nVNA:ACQ:FIN?\n");
    // Held are the rest of the same line and the next line too, not just the answer to *OPC?.
    EXPECT_TRUE(client.quiet());
    backend.completePass();
    EXPECT_EQ(client.line(), "1");
    EXPECT_EQ(client.line(), "Tovalis,NanoVNA-H4,/dev/ttyACM0,0.3.7");
    EXPECT_EQ(client.line(), "TRUE");

    // Setting the points starts a new acquisition. Without *WAI, FIN? would run at once and answer
    // FALSE; the TRUE below shows that it ran after the pass.
    client.send("VNA:ACQ:POINTS 202;*WAI;:VNA:ACQ:FIN?;*OPC?\n");
    EXPECT_TRUE(client.quiet());
    backend.completePass();
    EXPECT_EQ(client.line(), "TRUE");
    EXPECT_EQ(client.line(), "1");

    // An acquisition that ends without completing releases the wait too.
    client.send("VNA:ACQ:RUN;*OPC?\n");
    EXPECT_TRUE(client.quiet());
    backend.stop();
    EXPECT_EQ(client.line(), "1");
}

TEST_F(RemoteServerTest, TraceDataOfTenThousandAndOnePointsReadsBackExactly) {
    // 10001 points from 1 MHz to 1001 MHz are 100 kHz apart.
    backend.current = {1000000, 1001000000, 10001, 1000, 1, -10.0, false};
    backend.completePass();
    Client client(server.port());
    const std::string reply = client.query("VNA:TRAC:DATA? S11");
    const Datapoints& points = *backend.pass.s11;
    ASSERT_EQ(points.size(), 10001u);
    ASSERT_TRUE(reply.starts_with("[") && reply.ends_with("]"));
    // Starts behind the first bracket. In "[1,2,3],[4,5,6]" the first ']' is at 6, so the next
    // entry starts at 6 + 3 = 9, on the 4.
    size_t pos = 1;
    for (const Datapoint& p : points) {
        const size_t end = reply.find(']', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string entry = reply.substr(pos, end - pos);
        const size_t c1 = entry.find(',');
        const size_t c2 = entry.find(',', c1 + 1);
        ASSERT_EQ(entry.substr(0, c1), std::to_string(p.freq));
        // Compared without tolerance: the text must carry enough digits to give back the same
        // double.
        ASSERT_EQ(parse_double(entry.substr(c1 + 1, c2 - c1 - 1)), p.re);
        ASSERT_EQ(parse_double(entry.substr(c2 + 1)), p.im);
        pos = end + 3; // "],["
    }
    // After the last entry pos has also skipped a ",[" that is not there, so it ends 2 past the
    // reply. Anything left over behind the last entry would change that.
    EXPECT_EQ(pos, reply.size() + 2);
}

TEST_F(RemoteServerTest, ListensOnLoopbackUnlessToldAndStopsCleanly) {
    CapturedLog log;
    RemoteServer other(backend);
    // The fixture's server holds this port already. The failed attempt must leave the object fit
    // to listen again below.
    EXPECT_THROW(other.listen(QHostAddress::LocalHost, server.port()), IoError);

    other.listen(QHostAddress::AnyIPv4, 0);
    EXPECT_EQ(log.count(spdlog::level::info, "Listening on port " + std::to_string(other.port())), 1u);
    EXPECT_EQ(log.countPrefix(spdlog::level::warn, "Remote control listens on 0.0.0.0: anyone who can reach"),
              1u);
    other.close();
    EXPECT_FALSE(other.isListening());

    Client client(server.port());
    // The reply proves that the server has taken the connection, so close() really has a client to
    // drop.
    EXPECT_EQ(client.query("*ESR?"), "0");
    server.close();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }, WAIT_MS));
    EXPECT_FALSE(server.hasClient());
    // One message from each of the two servers closed here.
    EXPECT_EQ(log.count(spdlog::level::info, "Remote control stopped"), 2u);
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, server.port());
    EXPECT_FALSE(refused.waitForConnected(2000));
}
