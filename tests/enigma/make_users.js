// Makes the callers of the test with ENiGMA½'s own user code, as its new-user
// application would: node make_users.js ENIGMA-DIR CONFIG-DIR/ USERS.json
// USERS.json: [{ "username": ..., "realName": ..., "password": ... }, ...];
// a realName of "" leaves the user without one.
'use strict';

const paths = require('path');
const fs = require('fs');

const [enigmaDir, configDir, usersFile] = process.argv.slice(2);
// oputil's own start-up reads the configuration from --config.
process.argv = [process.argv[0], 'make_users.js', '--config', paths.join(configDir, '/')];
const { initConfigAndDatabases } = require(
    paths.join(enigmaDir, 'core/oputil/oputil_common.js')
);

const users = JSON.parse(fs.readFileSync(usersFile, 'utf8'));

initConfigAndDatabases(err => {
    if (err) {
        console.error(`make_users: ${err.message}`);
        process.exit(1);
    }
    // Loaded once the configuration is: they read it as they load.
    const User = require(paths.join(enigmaDir, 'core/user.js'));
    const UserProps = require(paths.join(enigmaDir, 'core/user_property.js'));
    const next = index => {
        if (index === users.length) {
            process.exit(0);
        }
        const { username, realName, password } = users[index];
        const user = new User();
        user.username = username;
        if (realName) {
            user.properties[UserProps.RealName] = realName;
        }
        user.create({ password }, createErr => {
            if (createErr) {
                console.error(`make_users: ${username}: ${createErr.message}`);
                process.exit(1);
            }
            next(index + 1);
        });
    };
    next(0);
});
