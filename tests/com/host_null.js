// A JScript host: null where the Scrubber expects its Picker, as VBScript's Nothing. Prints
// what it sees; the last line is "jscript: done".
var s = new ActiveXObject('Karvex.Scrubber');
try {
  s.Execute(null, '');
  WScript.Echo('Execute(null): no error');
} catch (e) {
  WScript.Echo(
      'Execute(null): Err.Number=' + (e.number >>> 0).toString(16).toUpperCase() +
      ' Err.Description=' + e.description);
}
s = null;
WScript.Echo('jscript: done');
