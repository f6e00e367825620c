// The console's interface is native; this page only stands in the resource table as the
// document served for unknown paths.
export {};
