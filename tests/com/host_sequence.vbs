' A script host: late binding through the controls' own dispatch, as a support tool's script
' would do it. Arguments: the company folder and a folder the attachments are copied to.
' Prints what it sees; the last line is "script: done" (cscript exits 0 even on a script error,
' so the caller requires that line).
Option Explicit
Dim folder, out, fso, p, s, status, name, scrubbed, text_zero, q
folder = WScript.Arguments(0)
out = WScript.Arguments(1)
Set fso = CreateObject("Scripting.FileSystemObject")

Set p = CreateObject("Karvex.Picker")
WScript.Echo "MIMEType before a choice: " & p.MIMEType
WScript.Echo "Description before a choice: [" & p.Description & "]"
' A variable goes by reference, as a variant holding the text.
Dim hint
hint = folder & "|001"
status = p.GetDefaultPick(hint)
WScript.Echo "GetDefaultPick: " & status
WScript.Echo "aCompany: " & p.aCompany
WScript.Echo "aID: " & p.aID
' Numbers and texts arrive as whatever variant the script holds.
WScript.Echo "AddData(1): " & p.AddData(1)
text_zero = "0"
WScript.Echo "AddData(""0""): " & p.AddData(text_zero)
Call p.AddData(CInt(0))
name = p.Filename
WScript.Echo "Picker Filename: " & fso.GetFileName(name)
WScript.Echo "MIMEType: " & p.MIMEType
WScript.Echo "Description: " & p.Description
WScript.Echo "bCompressed: " & p.bCompressed
fso.CopyFile name, out & "\script-picker.zip"

Set s = CreateObject("Karvex.Scrubber")
WScript.Echo "Scrubber GetDefaultPick: " & s.GetDefaultPick("anything")
status = s.Execute(p, "")
WScript.Echo "Scrubber Execute: " & status
scrubbed = s.Filename
WScript.Echo "Scrubber Filename: " & fso.GetFileName(scrubbed)
WScript.Echo "Scrubber Description: " & s.Description
fso.CopyFile scrubbed, out & "\script-scrubber.zip"

' Bad input from a script: no object, a foreign object; each a failed call with its reason.
On Error Resume Next
status = s.Execute(Nothing, "")
WScript.Echo "Execute(Nothing): Err.Number=" & Hex(Err.Number) & " Err.Description=" & Err.Description
Err.Clear
status = s.Execute(fso, "")
WScript.Echo "Execute(foreign object): Err.Number=" & Hex(Err.Number) & " Err.Description=" & Err.Description
Err.Clear
On Error GoTo 0

' A failing call: the control's message arrives as the error's description.
Set q = CreateObject("Karvex.Picker")
q.aCompany = "Nobody"
q.aPath = "Q:\NO\SUCH\FOLDER\"
q.aID = "001"
On Error Resume Next
name = q.Filename
WScript.Echo "Failing call: Err.Number=" & Hex(Err.Number) & " Err.Description=" & Err.Description
Err.Clear
status = p.AddData("not a number")
WScript.Echo "AddData(""not a number""): Err.Number=" & Hex(Err.Number)
Err.Clear
On Error GoTo 0

Set q = Nothing
Set s = Nothing
WScript.Echo "Scrubber archive after release exists: " & fso.FileExists(scrubbed)
Set p = Nothing
WScript.Echo "script: done"
