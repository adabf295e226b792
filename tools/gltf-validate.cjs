// Checks GLB files with the Khronos glTF validator (npm package "gltf-validator", found through
// NODE_PATH) and prints one JSON line per file: {"file", "errors": ["CODE@pointer", ...]}.
// External resources are refused, as the importer refuses them.
//
//   NODE_PATH=/path/to/node_modules node tools/gltf-validate.cjs a.glb b.glb
const fs = require('fs');
const validator = require('gltf-validator');

(async () => {
  for (const file of process.argv.slice(2)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: file,
      maxIssues: 100,
      externalResourceFunction: () => Promise.reject(new Error('external resources are not read')),
    });
    const errors = report.issues.messages
      .filter((m) => m.severity === 0)
      .map((m) => `${m.code}@${m.pointer || m.offset || ''}`);
    console.log(JSON.stringify({ file, errors }));
  }
})().catch((error) => {
  console.error(error);
  process.exit(2);
});
