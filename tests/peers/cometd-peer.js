'use strict';
// A Bayeux server over plain HTTP on 127.0.0.1, for tests that check the notification client against a peer of
// another making. Usage: node cometd-peer.js [LONG_POLL_MS]
//
// On stdout, one line each: "port N" once it listens, "subscribed CHANNEL" and "unsubscribed CHANNEL" as
// clients come and go. On stdin, one command a line: "publish CHANNEL JSON" sends JSON as the data of a message
// on CHANNEL. The process ends when stdin closes or on SIGTERM.
const http = require('http');
const readline = require('readline');
const cometd = require('cometd-nodejs-server');

const longPollMs = Number(process.argv[2] || 250);
const server = cometd.createCometDServer({timeout: longPollMs, maxInterval: 10000});

server.addListener('subscribed', (channel) => console.log('subscribed ' + channel.name));
server.addListener('unsubscribed', (channel) => console.log('unsubscribed ' + channel.name));

const httpServer = http.createServer(server.handle);
httpServer.listen(0, '127.0.0.1', () => console.log('port ' + httpServer.address().port));

function quit() {
    server.close();
    httpServer.closeAllConnections();
    httpServer.close(() => process.exit(0));
}

readline.createInterface({input: process.stdin}).on('line', (line) => {
    const match = /^publish (\S+) (.*)$/.exec(line);
    if (!match) {
        console.log('unknown ' + line);
        return;
    }
    server.createServerChannel(match[1]).publish(null, JSON.parse(match[2]));
    console.log('published ' + match[1]);
}).on('close', quit);
process.on('SIGTERM', quit);
