#pragma once
// What the operator panel does for one request line of its TCP client, and the reply it sends.
//
//   Ixo.Status                  no reply
//   Ixo.Disconnect              closes the client's connection, no reply
//   Sequence.Start / Restart    starts a cycle (its report follows when it completes); code 2 for
//                               an empty sequence; nothing while a cycle runs
//   Sequence.Show               the sequence lines (data type 1)
//   Sequence.MeasureList        the swept-sine instruments the sequence names (data type 1)
//   Sequence.ClearAll           empties the sequence
//   Sequence.Delete(n)          deletes line n (from 0)
//   Sequence.Add(line)          appends the whole parameter text as a line
//   Sequence.Insert(line;n)     inserts the line before line n (n = count appends)
//   Sequence.UserReplay(text)   answers the open operator prompt (no text: cancels it), no reply
//   Sequence.SetSerial(s) / SetLot(l)  the serial / lot number the next cycle end applies
//   <instrument>.Start          the instrument's start, no reply
//   <instrument>.Data           its trace (data type 3); code 2 when it has none
// Sequence lines that start programs or write files (Execute, OnPassExecute, OnFailExecute,
// Export) are refused with code 2 unless the panel's settings allow them. Edits change the
// measurement set's sequence (and mark the set modified); a running cycle keeps its own copy.
// GUI thread.
#include <QString>

class TOperatorPanelForm;

void HandlePanelRequest(TOperatorPanelForm &panel, const QString &line);
