// The timer screen; its body is its own module so the first script stays small.
export { default as TimerScreen } from './timer/TimerView';
